// The dictionary's line, "word:kind", and what the kind of a word makes of
// it: every reader of the dictionary asks here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/knowledge/keys.h"

namespace zuvok {

// Below 1: new (learned again); 1 to 3: answered; 4 and above: ignored.
using WordKind = int32_t;

inline constexpr WordKind kFirstAnswerableKind = 1;
inline constexpr WordKind kFirstIgnoredKind = 4;
// The kind the program gives every word it learns.
inline constexpr WordKind kLearnedKind = kFirstAnswerableKind;

// What a kind makes of a word: new (learned again), answered, ignored.
enum class KindGroup : uint8_t { kNew, kAnswered, kIgnored };
inline KindGroup GroupOf(WordKind kind) {
  if (kind < kFirstAnswerableKind) return KindGroup::kNew;
  return kind < kFirstIgnoredKind ? KindGroup::kAnswered : KindGroup::kIgnored;
}
// "new", "answered" or "ignored", as --show names a group.
std::string_view NameOf(KindGroup group);

inline bool IsNew(WordKind kind) { return GroupOf(kind) == KindGroup::kNew; }
inline bool IsAnswerable(WordKind kind) { return GroupOf(kind) == KindGroup::kAnswered; }

// The value of a kind text. Leading blanks are skipped, then an optional
// sign, then '$', 'x', 'X', "0x" or "0X" selects hexadecimal digits. A zero
// byte ends the text. If all the rest are digits (at least one), the value
// is signed and reduced to 32 bits. Otherwise the digits read before the
// first non-digit, or before a digit that would follow a value above
// 214748364 (268435455 in hexadecimal), give the value, unsigned; no digit
// at all gives 0.
WordKind ParseWordKind(std::string_view text);

// The entry of one dictionary line: the bytes before its first ':' (empty
// without one; such a line names no word) and the kind read from the text
// after that ':'.
struct DictionaryEntry {
  std::string_view word;
  WordKind kind = 0;
};
inline DictionaryEntry EntryOfLine(std::string_view line) {
  const std::string_view word = TextBeforeColon(line);
  const std::string_view kind = line.substr(std::min(word.size() + 1, line.size()));
  // Most kinds are one digit, as the program writes them.
  if (kind.size() == 1 && kind[0] >= '0' && kind[0] <= '9') return {word, kind[0] - '0'};
  return {word, ParseWordKind(kind)};
}

// The dictionary line that the program writes for a word it learns,
// "word:1", without its line end.
inline std::string LearnedEntryLineOf(std::string_view word) {
  return std::string(word).append(1, kWordEnd).append(std::to_string(kLearnedKind));
}

}  // namespace zuvok
