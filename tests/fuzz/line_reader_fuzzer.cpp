// Fuzzes the line reader that serves the console and the data files: two
// bytes pick the buffer's size and carry, and whether reads take turns in
// two buffers (with a shorter read), one picks no needle, one or two,
// or the pass over answer lines with or without a sieve; the rest is the
// input, read through a pipe. Lines and the end must follow the line rules
// whatever the buffer, and the skip ahead may pass over only whole lines
// without a CR, never the last: lines that hold no needle, or answer lines
// that no key and no reply can see (by the data files' rules in
// store/keys, which name the bytes of the sift) and lines that the sieve
// does not want.
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "fuzz_support.h"
#include "store/knowledge/keys.h"

namespace {

// The text of a line's bytes by the rules: CRs dropped.
std::string WithoutCR(std::string_view bytes) {
  std::string text(bytes);
  std::erase(text, '\r');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The sieve wants the lines that hold "pes".
  struct Pes final : LineSieve {
    bool Wants(std::string_view text) const override { return text.find("pes") != std::string_view::npos; }
  };
  static const Pes kPes;
  // Small buffers put lines across refills; large ones give the search
  // windows that it sifts 64 places at a time.
  const uint8_t size_byte = fuzzing::TakeByte(input);
  size_t capacity = 2 + (size_byte < 128 ? size_byte % 32 : (size_byte - 128) * 4u);
  const uint8_t carry_byte = fuzzing::TakeByte(input);
  size_t carry = 1 + carry_byte % (capacity - 1);
  const bool turns = carry_byte & 0x80;
  static const std::string_view kNeedles[] = {"pes", "a", "*:", "-", "aa", "a-a", "-ab*:"};
  const uint8_t needle_byte = fuzzing::TakeByte(input);
  std::string_view needles[2] = {kNeedles[needle_byte % std::size(kNeedles)],
                                 kNeedles[needle_byte / 16 % std::size(kNeedles)]};
  // None, one, or two (through the call for several); or answer lines.
  const uint8_t skip = needle_byte % 5;
  const size_t count = skip < 3 ? skip : 0;
  const bool answers = skip >= 3;
  const LineSieve* sieve = skip == 4 ? &kPes : nullptr;
  if (input.size() > 60000) input = input.substr(0, 60000);  // fits a pipe
  int fds[2];
  fuzzing::Check(::pipe(fds) == 0);
  fuzzing::Check(::write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  ::close(fds[1]);

  std::vector<char> buffer(capacity), second(capacity);
  LineReader reader;
  reader.Start(fds[0], buffer.data(), capacity, carry);
  if (turns) reader.ReadInTurnsWith(second.data(), carry + 1 + (capacity - carry - 1) / 2);
  size_t at = 0;  // where the reader stands in input
  while (!reader.AtEnd()) {
    const Line& line = answers      ? reader.ReadLine(kPassAnswers, sieve)
                       : count == 2 ? reader.ReadLine(std::span<const std::string_view>(needles))
                                    : reader.ReadLine(count == 1 ? needles[0] : std::string_view());
    fuzzing::Check(line.begin >= at && line.begin <= input.size());
    for (std::string_view passed = input.substr(at, line.begin - at); !passed.empty();) {
      fuzzing::Check(count > 0 || answers);
      size_t lf = passed.find('\n');
      fuzzing::Check(lf != std::string_view::npos);
      std::string_view skipped = passed.substr(0, lf);
      for (size_t i = 0; i < count; ++i) fuzzing::Check(skipped.find(needles[i]) == std::string_view::npos);
      fuzzing::Check(skipped.find('\r') == std::string_view::npos);
      // An answer line passed over is its own key and opens no reply.
      const bool answer = IsAnswerLine(skipped) && !MarkedKeyOf(skipped) && LineKey(skipped) == skipped;
      if (answers) fuzzing::Check(answer || (sieve && !sieve->Wants(skipped)));
      passed.remove_prefix(lf + 1);
    }
    size_t lf = input.find('\n', line.begin);
    size_t stop = lf == std::string_view::npos ? input.size() : lf;
    fuzzing::Check(line.text == WithoutCR(input.substr(line.begin, stop - line.begin)));
    fuzzing::Check(line.terminated == (lf != std::string_view::npos));
    fuzzing::Check(line.end == (line.terminated ? lf + 1 : input.size()));
    fuzzing::Check(line.has_cr ==
                   (input.substr(line.begin, stop - line.begin).find('\r') != std::string_view::npos));
    at = line.end;
  }
  fuzzing::Check(at == input.size());  // the last line was handed out
  fuzzing::Check(reader.ReadLine().text.empty() && reader.error() == 0);
  ::close(fds[0]);
  return 0;
}
