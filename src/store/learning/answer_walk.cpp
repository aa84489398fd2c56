// The walk of the knowledge file that inserts answers.
#include "store/learning/answer_walk.h"

namespace zuvok {

const Line& NextWalkedLine(KnowledgeRewrite* rewrite, const WalkSift& sift) {
  if (sift.pass_answers) {
    return rewrite ? rewrite->NextLine(kPassAnswers, sift.sieve)
                   : KnowledgeFile.ReadLine(kPassAnswers, sift.sieve);
  }
  return rewrite ? rewrite->NextLine(sift.needles) : KnowledgeFile.ReadLine(sift.needles);
}

}  // namespace zuvok
