// The data files as if what a learning gathered were appended.
#include "store/learning/as_appended.h"

#include "store/knowledge/keys.h"

namespace zuvok {

DictionaryEntry AppendedEntryOf(std::string_view continued, std::string_view word, std::string& joined,
                                size_t longest_sought) {
  if (continued.empty()) {
    // Most words hold no ':': the entry names the word.
    if (word.find(kWordEnd) == std::string_view::npos) return {word, kLearnedKind};
    joined = LearnedEntryLineOf(word);
    return EntryOfLine(joined);
  }
  if (const size_t colon = continued.find(kWordEnd); colon != std::string_view::npos) {
    // The line's word stays what it was; only the text after its ':',
    // which the kind is read from, is joined.
    joined.assign(continued.substr(colon + 1)).append(LearnedEntryLineOf(word));
    return {continued.substr(0, colon), ParseWordKind(joined)};
  }
  // The entry names the line and the word's text before its ':'.
  if (continued.size() > longest_sought) return {};
  joined.assign(continued).append(LearnedEntryLineOf(word));
  return EntryOfLine(joined);
}

std::string AppendedKeyLine(std::string_view continued, std::span<const NewBlock> blocks, size_t block) {
  return std::string(block == 0 ? continued : std::string_view()).append(KeyLineOf(blocks[block].word));
}

}  // namespace zuvok
