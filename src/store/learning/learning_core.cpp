// The learning core that a typed line and a learned text share.
#include "store/learning/learning_core.h"

#include "store/knowledge/dictionary.h"

namespace zuvok {

DictionaryEntry AppendedEntryOf(std::string_view continued, std::string_view word, std::string& joined,
                                size_t longest_sought) {
  if (continued.empty()) {
    // Most words hold no ':': the entry names the word.
    if (word.find(kWordEnd) == std::string_view::npos) return {word, kLearnedKind};
    joined = LearnedEntryLineOf(word);
    return EntryOfLine(joined);
  }
  if (const size_t colon = continued.find(kWordEnd); colon != std::string_view::npos) {
    // The line's word stays what it was; only the text after its ':',
    // which the kind is read from, is joined.
    joined.assign(continued.substr(colon + 1)).append(LearnedEntryLineOf(word));
    return {continued.substr(0, colon), ParseWordKind(joined)};
  }
  // The entry names the line and the word's text before its ':'.
  if (continued.size() > longest_sought) return {};
  joined.assign(continued).append(LearnedEntryLineOf(word));
  return EntryOfLine(joined);
}

std::string AppendedKeyLine(std::string_view continued, std::span<const NewBlock> blocks, size_t block) {
  return std::string(block == 0 ? continued : std::string_view()).append(KeyLineOf(blocks[block].word));
}

const Line& NextWalkedLine(KnowledgeRewrite* rewrite, const WalkSift& sift) {
  if (sift.pass_answers) {
    return rewrite ? rewrite->NextLine(kPassAnswers, sift.sieve)
                   : KnowledgeFile.ReadLine(kPassAnswers, sift.sieve);
  }
  return rewrite ? rewrite->NextLine(sift.needles) : KnowledgeFile.ReadLine(sift.needles);
}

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
  if (std::optional<KnowledgeChange> knowledge = change(); !knowledge) {
    if (rewrite) rewrite->Rollback();
    KnowledgeFile.Shut();
    return stored;
  } else if (rewrite) {
    PutBlocks(rewrite->FinishWalk(), knowledge->continued, knowledge->blocks);
    std::vector<NewBlock>().swap(knowledge->owned);
    stored.knowledge = rewrite->Commit(entries);
    rewrite.reset();
  } else {
    stored.knowledge = AppendBlocks(lock, knowledge->blocks, entries);
  }
  KnowledgeFile.Shut();
  // The dictionary last: a word that it names always has its block.
  stored.entries = stored.knowledge && (entries.empty() || AddWords(lock, entries));
  return stored;
}

}  // namespace zuvok
