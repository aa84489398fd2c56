// The one order in which what is learned is stored.
#include "store/learning/learned_store.h"

#include "store/durable/file_set.h"
#include "store/knowledge/dictionary.h"

namespace zuvok {

LearnedStored StoreLearned(const WriteLock& lock, std::span<const std::string_view> entries,
                           std::optional<KnowledgeRewrite>& rewrite,
                           const std::function<std::optional<KnowledgeChange>()>& change) {
  LearnedStored stored;
  if (!ReserveRoomForWords(entries)) {
    // Blocks without their entries would be learned again: nothing is stored.
    if (rewrite) rewrite->Rollback();
    KnowledgeFile.Shut();
    return stored;
  }
  if (const std::optional<KnowledgeChange> knowledge = change(); !knowledge) {
    if (rewrite) rewrite->Rollback();
    KnowledgeFile.Shut();
    return stored;
  } else if (rewrite) {
    PutBlocks(rewrite->FinishWalk(), knowledge->continued, knowledge->blocks);
    stored.knowledge = rewrite->Commit(entries);
  } else {
    stored.knowledge = AppendBlocks(lock, knowledge->blocks, entries);
  }
  KnowledgeFile.Shut();
  // The dictionary last: a word that it names always has its block.
  stored.entries = stored.knowledge && (entries.empty() || AddWords(lock, entries));
  return stored;
}

}  // namespace zuvok
