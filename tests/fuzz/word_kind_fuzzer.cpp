// Fuzzes the conversion of a dictionary kind text: it agrees with a plain
// reading of the rules, every decimal text of a 32-bit value reads back as
// that value, and a dictionary line's entry takes its kind so, the quick
// reading of one digit included.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "store/knowledge/word_kind.h"

namespace {

using zuvok::fuzzing::Check;

// The rules read one by one, as differently from the program as can be.
int32_t ReadByTheRules(std::string text) {
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  bool minus = false;
  if (text[at] == '+' || text[at] == '-') minus = text[at++] == '-';
  int base = 10;
  std::string rest = text.substr(at);
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.rfind(prefix, 0) == 0) {
      base = 16;
      rest = rest.substr(std::string(prefix).size());
      break;
    }
  }
  const std::string digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  const uint64_t limit = base == 16 ? 268435455u : 214748364u;
  uint64_t value = 0;
  size_t read = 0;
  for (char c : rest) {
    if (digits.find(c) == std::string::npos || value > limit)
      return static_cast<int32_t>(static_cast<uint32_t>(value));
    value = value * base + static_cast<uint64_t>(std::stoi(std::string(1, c), nullptr, 16));
    ++read;
  }
  if (read == 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(minus ? 0 - value : value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(zuvok::ParseWordKind(input) == ReadByTheRules(std::string(input)));
  const std::string line = "w:" + std::string(input);
  const zuvok::DictionaryEntry entry = zuvok::EntryOfLine(line);
  Check(entry.word == "w" && entry.kind == ReadByTheRules(std::string(input)));
  std::string_view number_bytes = input;
  auto value = static_cast<int32_t>(zuvok::fuzzing::TakeNumber(number_bytes));
  Check(zuvok::ParseWordKind(std::to_string(value)) == value);
  return 0;
}
