// Storing what users say in the knowledge file.
#include "store/learning.h"

#include <string>

#include "common/console.h"
#include "common/debug_flags.h"
#include "common/line_search.h"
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

// Whether the line that starts at offset at of lines is word.
bool LineEquals(std::string_view lines, size_t at, std::string_view word) {
  return at + word.size() < lines.size() && lines[at + word.size()] == '\n' &&
         lines.compare(at, word.size(), word) == 0;
}

// Copies the whole lines of the read-ahead window that hold no CR straight
// from the window: their line ends are already single LFs. A line with a
// '*' is keyed by KeyOfStarLine; any other line is its own key, so it
// matches only when it equals word, which only a plain_word can, and only
// if it begins with the word's first byte (an empty line: with its LF).
// Stops at the first line that needs reading on its own. Returns whether it
// copied any line.
bool CopyWholeLines(bool plain_word, std::string_view sentence, std::string_view word) {
  constexpr size_t npos = std::string_view::npos;
  const unsigned char first = word.empty() ? '\n' : static_cast<unsigned char>(word[0]);
  bool copied = false;
  for (;;) {
    bool stopped_at_cr;
    std::string_view lines = WholeLinesWithoutCR(KnowledgeFile.Window(), stopped_at_cr);
    if (lines.empty()) return copied;
    // The places to look at: each '*', and each line that may equal word.
    auto next_mark = [&](size_t from) {
      return plain_word ? FindStarOrLineStart(lines, from, first) : lines.find('*', from);
    };
    size_t done = 0;
    size_t mark = plain_word && LineEquals(lines, 0, word) ? 0 : next_mark(0);
    while (mark != npos) {
      size_t line_end;  // the LF of the line at mark
      bool match;
      if (lines[mark] == '*') {
        size_t line_start = lines.rfind('\n', mark) + 1;  // npos + 1 is 0
        line_end = lines.find('\n', mark);
        match = KeyOfStarLine(lines.substr(line_start, line_end - line_start)) == word;
      } else if (LineEquals(lines, mark, word)) {
        line_end = mark + word.size();
        match = true;
      } else {
        mark = next_mark(mark);  // a '*' later on this line still counts
        continue;
      }
      if (match) {
        RewriteFile.Put(lines.substr(done, line_end + 1 - done));
        InsertAfterMatch(sentence, word);
        done = line_end + 1;
      }
      mark = next_mark(line_end);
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
