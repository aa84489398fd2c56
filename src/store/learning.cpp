// Storing what users say in the knowledge file.
#include "store/learning.h"

#include <string>

#include "common/console.h"
#include "common/debug_flags.h"
#include "common/text.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

// The key of a line known to hold a '*'.
std::string_view KeyOfStarLine(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  return line.substr(1, colon - 1);
}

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

// Copies the whole lines of the read-ahead window that hold no CR straight
// from the window: their line ends are already single LFs. A line without
// '*' is its own key, so it matches only when it equals word, which only a
// plain_word can; a line with a '*' is keyed by LineKey. Stops at the first
// line that needs reading on its own. Returns whether it copied any line.
bool CopyWholeLines(bool plain_word, std::string_view sentence, std::string_view word) {
  constexpr size_t npos = std::string_view::npos;
  bool copied = false;
  for (;;) {
    bool stopped_at_cr;
    std::string_view lines = WholeLinesWithoutCR(KnowledgeFile.Window(), stopped_at_cr);
    if (lines.empty()) return copied;
    size_t done = 0;
    size_t plain = plain_word ? FindWholeLine(lines, 0, word) : npos;
    size_t star = lines.find('*');
    while (plain != npos || star != npos) {
      size_t line_end;  // the LF of the line just looked at
      bool match = true;
      if (plain < star) {
        line_end = plain + word.size();
        plain = FindWholeLine(lines, line_end + 1, word);
      } else {
        size_t line_start = lines.rfind('\n', star) + 1;  // npos + 1 is 0
        line_end = lines.find('\n', star);
        match = KeyOfStarLine(lines.substr(line_start, line_end - line_start)) == word;
        star = lines.find('*', line_end + 1);
      }
      if (!match) continue;
      RewriteFile.Put(lines.substr(done, line_end + 1 - done));
      InsertAfterMatch(sentence, word);
      done = line_end + 1;
    }
    RewriteFile.Put(lines.substr(done));
    KnowledgeFile.Skip(lines.size());
    copied = true;
    if (stopped_at_cr) return copied;
  }
}

}  // namespace

std::string_view LineKey(std::string_view line) {
  return line.find('*') == std::string_view::npos ? line : KeyOfStarLine(line);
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
  // A line without '*' read whole holds no CR or LF either, so it can only
  // equal a word that holds none of them.
  bool plain_word = word.find_first_of("*\r\n") == std::string_view::npos;
  do {
    if (CopyWholeLines(plain_word, sentence, word) && KnowledgeFile.AtEnd()) break;
    KnowledgeFile.ReadRestOfLine(line);
    CopyLine(line, sentence, word);
  } while (!KnowledgeFile.AtEnd());
  RotateKnowledgeFiles();
}

}  // namespace zuvok
