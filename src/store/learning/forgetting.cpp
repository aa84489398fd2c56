// Forgetting a stored answer.
#include "store/learning/forgetting.h"

#include <string>

#include "store/durable/file_set.h"
#include "store/durable/knowledge_rewrite.h"
#include "store/knowledge/keys.h"

namespace zuvok {

long ForgetAnswer(const WriteLock& lock, std::string_view sentence) {
  if (!OpenKnowledgeFile()) return -1;
  const std::string answer = AnswerLineOf(sentence);
  // Lines are read without their CRs and LFs: none can be such a sentence.
  if (answer.find_first_of("\r\n") != std::string::npos) return 0;
  KnowledgeRewrite rewrite(lock, KnowledgeFile);
  long removed = 0;
  do {
    if (rewrite.NextLine(answer).text == answer) {
      rewrite.DropLine();
      ++removed;
    }
  } while (!rewrite.AtEnd());
  if (KnowledgeFile.Failed()) {
    ReportFailure(KnowledgeFile);
    rewrite.Rollback();
    return -1;
  }
  if (removed == 0) {
    rewrite.Rollback();
    return 0;
  }
  rewrite.FinishWalk();
  return rewrite.Commit() ? removed : -1;
}

}  // namespace zuvok
