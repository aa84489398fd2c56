// Learning from and answering one line the user typed.
#include "shell/sentence.h"

#include "store/dictionary.h"
#include "store/learning.h"
#include "store/reply.h"

namespace zuvok {
namespace {

constexpr size_t kShortestWord = 3;

void HandleWord(std::string_view word, std::string_view sentence) {
  if (LookupWordKind(word) < kFirstAnswerableKind) {
    AddWord(word, kFirstAnswerableKind);
    AppendKnowledgeBlock(word, sentence);
    return;
  }
  // The second lookup decides, and prints the dictionary trace again.
  if (LookupWordKind(word) >= kFirstIgnoredKind) return;
  SpeakReply(word);
  InsertAnswer(sentence, word);
}

}  // namespace

void HandleSentence(std::string_view line) {
  std::string_view rest = line;
  for (;;) {
    size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    if (word.size() >= kShortestWord) HandleWord(word, line);
    if (blank == std::string_view::npos) return;
    rest.remove_prefix(blank + 1);
  }
}

}  // namespace zuvok
