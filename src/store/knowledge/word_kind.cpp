// The dictionary's line and the kind of a word.
#include "store/knowledge/word_kind.h"

namespace zuvok {
namespace {

// A value at its limit may still take one digit more: 214748364 becomes 2147483649 at most and
// 268435455 becomes 4294967295, so the 64-bit value in ParseWordKind cannot overflow.
constexpr uint64_t kDecimalLimit = 214748364;
constexpr uint64_t kHexLimit = 268435455;

// The value of the digit c in base (10 or 16), or -1.
int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cast through uint32_t drops the upper half, so "xffffffff" comes out as -1.
WordKind Low32Bits(uint64_t value) { return static_cast<WordKind>(static_cast<uint32_t>(value)); }

}  // namespace

WordKind ParseWordKind(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
    base = 16;
    at += 1;
  } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  const uint64_t limit = base == 16 ? kHexLimit : kDecimalLimit;
  uint64_t value = 0;
  bool any_digit = false;
  for (; at < text.size(); ++at) {
    int digit = DigitValue(text[at], base);
    // The sign is lost here: "-12a" gives 12. The limit is tested before the digit is added, so
    // "99999999999" stops at its tenth digit with 999999999.
    if (digit < 0 || value > limit) return Low32Bits(value);  // stopped early: no sign
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    any_digit = true;
  }
  if (!any_digit) return 0;
  // Unsigned wrap-around is well defined, and its low 32 bits are the negative number: for "-5"
  // they read as -5.
  return Low32Bits(negative ? 0 - value : value);
}

std::string_view NameOf(KindGroup group) {
  switch (group) {
    case KindGroup::kNew:
      return "new";
    case KindGroup::kAnswered:
      return "answered";
    case KindGroup::kIgnored:
      break;
  }
  return "ignored";
}

}  // namespace zuvok
