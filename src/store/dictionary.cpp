// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#include "store/dictionary.h"

#include <algorithm>

#include "common/console.h"
#include "common/debug_flags.h"
#include "store/file_set.h"
#include "store/keys.h"

namespace zuvok {

std::string CurrentWord;
WordKind CurrentKind = 0;

DictionaryEntry EntryOfLine(std::string_view line) {
  std::string_view word = TextBeforeColon(line);
  return {word, ParseWordKind(line.substr(std::min(word.size() + 1, line.size())))};
}

void TakeDictionaryEntry(std::string_view line) {
  DictionaryEntry entry = EntryOfLine(line);
  CurrentWord.assign(entry.word);
  CurrentKind = entry.kind;
  if (DebugEnabled) {
    WriteOutLine("Slovo : " + CurrentWord + ". Druh : " + std::to_string(CurrentKind));
  }
}

void ReadDictionaryEntry(std::string_view needle) {
  TakeDictionaryEntry(DictionaryFile.ReadLine(needle).text);
}

WordKind LookupWordKind(std::string_view word) {
  DictionaryFile.OpenForReading();
  // A line names the word only if it begins with the word and ':'; tracing
  // shows every line.
  std::string needle;
  if (!DebugEnabled) {
    needle.reserve(word.size() + 1);
    needle.append(word).append(":");
  }
  WordKind result = 0;
  do {
    ReadDictionaryEntry(needle);
    if (CurrentWord == word) result = CurrentKind;
  } while (!DictionaryFile.AtEnd());
  return result;
}

void AddWords(std::span<const std::string_view> words, WordKind kind) {
  DictionaryFile.OpenForAppend();
  const std::string end = ':' + std::to_string(kind) + '\n';
  for (std::string_view word : words) {
    // Whole entries only in each write: a kill between two leaves the
    // entries before it, never a cut one that the next append would run on.
    DictionaryFile.PutWhole(word, end);
  }
  DictionaryFile.Shut();
}

}  // namespace zuvok
