// Choosing and printing a stored reply for a word.
#include "store/reply.h"

#include <cstring>
#include <string>

#include "common/console.h"
#include "common/random.h"
#include "common/text.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

constexpr uint32_t kSkipDrawRange = 15;
constexpr uint32_t kSkipBelow = 5;

// The first marker in bytes that the scan acts on: only '*' while not
// eligible, '*' or '-' while eligible.
const char* FindMarker(std::string_view bytes, bool eligible) {
  size_t limit = bytes.size();
  const void* dash = nullptr;
  if (eligible) {
    dash = std::memchr(bytes.data(), '-', limit);
    if (dash) limit = static_cast<size_t>(static_cast<const char*>(dash) - bytes.data());
  }
  const void* star = std::memchr(bytes.data(), '*', limit);
  return static_cast<const char*>(star ? star : dash);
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
    const char* marker = FindMarker(window, eligible);
    if (!marker) {
      KnowledgeFile.Skip(window.size());
      continue;
    }
    KnowledgeFile.Skip(static_cast<size_t>(marker - window.data()) + 1);
    if (*marker == '*') {
      KnowledgeFile.ReadRestOfLine(rest);
      if (TextBeforeColon(rest) == word) eligible = true;
    } else if (!SkipThisAnswer()) {
      eligible = false;
      KnowledgeFile.ReadRestOfLine(rest);
      PrintReply(rest);
    }
  }
}

}  // namespace zuvok
