// Choosing and printing a stored reply for a word.
#include "store/knowledge/reply.h"

#include "common/console.h"
#include "common/random.h"
#include "store/knowledge/keys.h"

namespace zuvok {
namespace {

constexpr uint32_t kSkipDrawRange = 15;
constexpr uint32_t kSkipBelow = 5;

void PrintReply(std::string_view answer) {
  WriteOut(ReplyLabels[RandomDraw(ReplyLabels.size())]);
  WriteOutLine(answer);
}

}  // namespace

bool SkipThisAnswer() { return RandomDraw(kSkipDrawRange) < kSkipBelow; }

void ReplyScan::ScanLine(std::string_view line) {
  for (size_t at = 0;;) {
    // While not eligible only a key counts; a skipped answer's hyphen
    // leaves the rest of its line to be read on.
    constexpr char kMarks[] = {kKeyMark, kAnswerMark, '\0'};
    size_t marker = eligible_ ? line.find_first_of(kMarks, at) : line.find(kKeyMark, at);
    if (marker == std::string_view::npos) return;
    std::string_view rest = line.substr(marker + 1);
    if (line[marker] == kKeyMark) {
      if (KeyAfterMark(rest) == word_) eligible_ = true;
      return;
    }
    if (SkipThisAnswer()) {
      at = marker + 1;
      continue;
    }
    eligible_ = false;
    PrintReply(rest);
    return;
  }
}

bool ReplyScan::Opens(std::string_view line) const { return MarkedKeyOf(line) == word_; }

}  // namespace zuvok
