// Choosing and printing a stored reply for a word.
#include "store/reply.h"

#include <string>

#include "common/console.h"
#include "common/random.h"
#include "common/text.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

constexpr uint32_t kSkipDrawRange = 15;
constexpr uint32_t kSkipBelow = 5;

// The offset of the first marker in bytes that the scan acts on: only '*'
// while not eligible, '*' or '-' while eligible; npos for none.
size_t FindMarker(std::string_view bytes, bool eligible) {
  return eligible ? FindFirstOfTwo(bytes, '-', '*') : bytes.find('*');
}

void PrintReply(std::string_view answer) {
  WriteOut(ReplyLabels[RandomDraw(ReplyLabels.size())]);
  WriteOutLine(answer);
}

}  // namespace

bool SkipThisAnswer() { return RandomDraw(kSkipDrawRange) < kSkipBelow; }

void SpeakReply(std::string_view word) {
  static std::string rest;
  KnowledgeFile.OpenForReading();
  bool eligible = false;
  for (;;) {
    std::string_view window = KnowledgeFile.Window();
    if (window.empty()) return;
    size_t marker = FindMarker(window, eligible);
    if (marker == std::string_view::npos) {
      KnowledgeFile.Skip(window.size());
      continue;
    }
    if (window[marker] == '*') {
      // A key line that lies whole in the window, without a CR, is matched
      // in place; any other goes through the line reader.
      size_t line_end = window.find('\n', marker);
      std::string_view key_line = window.substr(marker + 1, line_end - marker - 1);
      if (line_end != std::string_view::npos && key_line.find('\r') == std::string_view::npos) {
        if (TextBeforeColon(key_line) == word) eligible = true;
        KnowledgeFile.Skip(line_end + 1);
        continue;
      }
      KnowledgeFile.Skip(marker + 1);
      KnowledgeFile.ReadRestOfLine(rest);
      if (TextBeforeColon(rest) == word) eligible = true;
      continue;
    }
    KnowledgeFile.Skip(marker + 1);
    if (!SkipThisAnswer()) {
      eligible = false;
      KnowledgeFile.ReadRestOfLine(rest);
      PrintReply(rest);
    }
  }
}

}  // namespace zuvok
