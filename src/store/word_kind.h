// The kind of a word, as the dictionary stores it after the colon.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuvok {

// Below 1: new (learned again); 1 to 3: answered; 4 and above: ignored.
using WordKind = int32_t;

inline constexpr WordKind kFirstAnswerableKind = 1;
inline constexpr WordKind kFirstIgnoredKind = 4;
// The kind the program gives every word it learns.
inline constexpr WordKind kLearnedKind = kFirstAnswerableKind;

inline bool IsNew(WordKind kind) { return kind < kFirstAnswerableKind; }
inline bool IsAnswerable(WordKind kind) { return !IsNew(kind) && kind < kFirstIgnoredKind; }

// The value of a kind text. Leading blanks are skipped, then an optional
// sign, then '$', 'x', 'X', "0x" or "0X" selects hexadecimal digits. A zero
// byte ends the text. If all the rest are digits (at least one), the value
// is signed and reduced to 32 bits. Otherwise the digits read before the
// first non-digit, or before a digit that would follow a value above
// 214748364 (268435455 in hexadecimal), give the value, unsigned; no digit
// at all gives 0.
WordKind ParseWordKind(std::string_view text);

}  // namespace zuvok
