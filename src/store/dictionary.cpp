// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#include "store/dictionary.h"

#include <algorithm>

#include "common/console.h"
#include "common/debug_flags.h"
#include "common/line_search.h"
#include "common/text.h"
#include "store/file_set.h"

namespace zuvok {

std::string CurrentWord;
WordKind CurrentKind = 0;

namespace {

void SetCurrentEntry(std::string_view line) {
  std::string_view word = TextBeforeColon(line);
  CurrentWord.assign(word);
  CurrentKind = ParseWordKind(line.substr(std::min(word.size() + 1, line.size())));
}

void TraceCurrentEntry() {
  std::string trace = "Slovo : ";
  trace += CurrentWord;
  trace += ". Druh : ";
  trace += DecimalText(CurrentKind);
  WriteOutLine(trace);
}

// Consumes the whole lines in the read-ahead window that can be matched
// without reading them one by one: no CR in them, and no trace to print.
// Lines naming word update result. Returns whether it consumed any line;
// CurrentWord and CurrentKind then describe the last of them.
bool ScanWholeLines(const LineStartFinder& finder, WordKind& result) {
  bool consumed = false;
  for (;;) {
    bool stopped_at_cr;
    std::string_view lines = WholeLinesWithoutCR(DictionaryFile.Window(), stopped_at_cr);
    if (lines.empty()) return consumed;
    for (size_t at = finder.Find(lines, 0); at != std::string_view::npos;) {
      size_t end = lines.find('\n', at);
      SetCurrentEntry(lines.substr(at, end - at));
      result = CurrentKind;
      at = finder.Find(lines, end + 1);
    }
    std::string_view last = lines.substr(0, lines.size() - 1);
    SetCurrentEntry(last.substr(last.rfind('\n') + 1));
    DictionaryFile.Skip(lines.size());
    consumed = true;
  }
}

// A word that the fast scan can find by its "word:" prefix. No line's word
// holds ':', CR or LF, and an empty word is the word of every line without
// a colon, which only a line-by-line reading sees.
bool FindableByPrefix(std::string_view word) {
  return !word.empty() && word.find_first_of(":\r\n") == std::string_view::npos;
}

}  // namespace

void ReadDictionaryEntry() {
  static std::string line;
  DictionaryFile.ReadRestOfLine(line);
  SetCurrentEntry(line);
  if (DebugEnabled) TraceCurrentEntry();
}

WordKind LookupWordKind(std::string_view word) {
  DictionaryFile.OpenForReading();
  WordKind result = 0;
  bool fast = !DebugEnabled && FindableByPrefix(word);
  LineStartFinder finder(std::string(word) + ':');
  do {
    if (fast && ScanWholeLines(finder, result) && DictionaryFile.AtEnd()) break;
    ReadDictionaryEntry();
    if (word == CurrentWord) result = CurrentKind;
  } while (!DictionaryFile.AtEnd());
  return result;
}

void AddWord(std::string_view word, WordKind kind) {
  DictionaryFile.OpenForAppend();
  DictionaryFile.Put(word);
  DictionaryFile.Put(':');
  DictionaryFile.Put(kind);
  DictionaryFile.EndLine();
  DictionaryFile.Shut();
}

}  // namespace zuvok
