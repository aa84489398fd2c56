// Storing what users say in the knowledge file.
#include "store/learning.h"

#include <cstring>
#include <string>

#include "common/console.h"
#include "common/debug_flags.h"
#include "common/text.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

void PutAnswerLine(std::string_view sentence) {
  RewriteFile.Put('-');
  RewriteFile.Put(sentence);
  RewriteFile.EndLine();
}

// Puts the answer after a matching line of the copy, and traces it.
void InsertAfterMatch(std::string_view sentence, std::string_view word) {
  PutAnswerLine(sentence);
  if (!DebugEnabled) return;
  std::string trace = "Do knowledge base som napisal ";
  trace += sentence;
  trace += " ku ";
  trace += word;
  WriteOutLine(trace);
}

// Copies one line of the knowledge file, read line by line.
void CopyLine(const std::string& line, std::string_view sentence, std::string_view word) {
  RewriteFile.Put(line);
  RewriteFile.EndLine();
  if (LineKey(line) == word) InsertAfterMatch(sentence, word);
}

// Copies the whole lines of the read-ahead window that hold neither '*' nor
// CR straight from the window: each one is its own key, so it matches only
// when it equals word, and its line end is already a single LF. Stops at the
// first line that needs reading on its own. Returns whether it copied any.
bool CopyPlainLines(const LineStartFinder* finder, std::string_view sentence, std::string_view word) {
  bool copied = false;
  for (;;) {
    std::string_view window = KnowledgeFile.Window();
    if (window.empty()) return copied;
    const void* last_lf = ::memrchr(window.data(), '\n', window.size());
    if (!last_lf) return copied;
    std::string_view lines = window.substr(0, static_cast<size_t>(static_cast<const char*>(last_lf) - window.data()) + 1);
    size_t special = lines.find_first_of("*\r");
    bool stopped = special != std::string_view::npos;
    if (stopped) lines = lines.substr(0, lines.rfind('\n', special) + 1);
    size_t done = 0;
    for (size_t at = finder ? finder->Find(lines, 0) : std::string_view::npos; at != std::string_view::npos;) {
      size_t end = at + word.size() + 1;  // past the matching line's LF
      RewriteFile.Put(lines.substr(done, end - done));
      InsertAfterMatch(sentence, word);
      done = end;
      at = finder->Find(lines, end);
    }
    RewriteFile.Put(lines.substr(done));
    KnowledgeFile.Skip(lines.size());
    copied = copied || !lines.empty();
    if (stopped) return copied;
  }
}

}  // namespace

std::string_view LineKey(std::string_view line) {
  if (line.find('*') == std::string_view::npos) return line;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  return line.substr(1, colon - 1);
}

void AppendKnowledgeBlock(std::string_view word, std::string_view sentence) {
  KnowledgeFile.OpenForAppend();
  KnowledgeFile.Put('*');
  KnowledgeFile.Put(word);
  KnowledgeFile.Put(':');
  KnowledgeFile.EndLine();
  KnowledgeFile.Put('-');
  KnowledgeFile.Put(sentence);
  KnowledgeFile.EndLine();
  KnowledgeFile.Shut();
}

void InsertAnswer(std::string_view sentence, std::string_view word) {
  static std::string line;
  KnowledgeFile.OpenForReading();
  RewriteFile.OpenTruncated();
  // A plain line (no '*', no CR, no LF) can only equal a word that holds
  // none of them either.
  bool plain_word = word.find_first_of("*\r\n") == std::string_view::npos;
  LineStartFinder finder(std::string(word) + '\n');
  const LineStartFinder* plain_finder = plain_word ? &finder : nullptr;
  do {
    if (CopyPlainLines(plain_finder, sentence, word) && KnowledgeFile.AtEnd()) break;
    KnowledgeFile.ReadRestOfLine(line);
    CopyLine(line, sentence, word);
  } while (!KnowledgeFile.AtEnd());
  RotateKnowledgeFiles();
}

}  // namespace zuvok
