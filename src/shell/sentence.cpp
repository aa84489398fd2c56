// Learning from and answering one line the user typed.
#include "shell/sentence.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "common/console.h"
#include "common/random.h"
#include "shell/interrupt.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"
#include "store/knowledge/dictionary.h"
#include "store/knowledge/keys.h"
#include "store/knowledge/knowledge_index.h"
#include "store/learning/line_learning.h"

namespace zuvok {
namespace {

// The dictionary's index, where it is worth its pass: once the knowledge
// file's serves (a line before built it), so that the kinds of a line that
// must read the knowledge file through anyway cost one search, as ever.
DictionaryIndex* DictionaryIndexFor(FileIndexes& indexes) {
  struct stat status;
  if (::stat(kKnowledgeFileName, &status) != 0) return nullptr;
  return indexes.knowledge.Serves(FileIdentity::Of(status)) ? &indexes.dictionary : nullptr;
}

// Whether the dictionary names one of words answerable.
bool AnyAnswerable(std::span<const std::string_view> words) {
  const WordsLookup lookup = LookupWordKinds(words);
  for (const auto& [word, kind] : lookup.kinds) {
    if (IsAnswerable(kind)) return true;
  }
  return false;
}

// Stores what a line's learning gathered, never cut by a signal.
bool Store(LineLearning& learning) {
  SignalsHeld held;
  return learning.Store();
}

// One read of the dictionary gives all the kinds first, which it alone
// decides, and one read of the knowledge file all the replies and the
// places of the answers, written into the line's one rewrite. Tracing adds
// its lines to that, in the order that storing word after word would print
// them: each lookup's dictionary lines (twice for a known word), the
// replies, then the insertions. Without lock the same learning follows the
// line and writes nothing (and traces no insertion).
void HandleWords(const std::vector<std::string_view>& words, std::string_view line, FileIndexes* indexes,
                 const WriteLock* lock) {
  std::optional<LineLearning> learning;
  if (lock) {
    learning.emplace(line, *lock);
  } else {
    learning.emplace(line, LearningMode::kReadOnly);
    indexes = nullptr;
  }
  const std::vector<WordKind> kinds =
      learning->KindsAddingNewWords(words, indexes ? DictionaryIndexFor(*indexes) : nullptr);
  if (indexes) {
    learning->LearnWordsIndexed(words, kinds, indexes->knowledge);
  } else {
    learning->LearnWords(words, kinds);
  }
  Store(*learning);
}

// Learns the first of lines and as many after it as one learning can take
// (see LineLearning::NextLine), stores them at once, and returns how many.
// What they print waits, with the prompts between them, until the batch is
// stored: a prompt says that the line before it is. A batch that could not
// be stored is dropped, and its lines are handled again one at a time from
// the same random state, so that what each line says and tells is what it
// would have.
size_t HandleBatch(std::span<const std::string> lines, std::string_view prompt, FileIndexes& indexes) {
  const std::vector<std::string_view> first = WordsOf(lines[0]);
  // Until the knowledge file's index serves, a line of new words goes
  // alone, as it costs no pass of the knowledge file; a line with a word to
  // answer builds the index for the batch that it begins. The look at the
  // dictionary only chooses the way: the batch checks all under the lock.
  const bool index_serves = DictionaryIndexFor(indexes) != nullptr;
  if (first.empty() || lines.size() == 1 || (!index_serves && !AnyAnswerable(first))) {
    HandleSentence(lines[0], LearningMode::kStore, &indexes);
    return 1;
  }
  size_t count = 1;
  {
    const std::optional<WriteLock> lock = TakeWriteLock();
    if (!lock || !RecoverDataFiles(*lock)) {
      HandleWords(first, lines[0], nullptr, nullptr);
      return 1;
    }
    const uint32_t random_state = RandomState();
    HeldOutput held;
    std::string held_errors;
    HoldOutput(&held);
    HoldErrors(&held_errors);
    LineLearning learning(lines[0], *lock);
    if (!index_serves) learning.BuildIndex(indexes.knowledge);
    learning.LearnWordsIndexed(first, learning.KindsAddingNewWords(first, DictionaryIndexFor(indexes)),
                               indexes.knowledge);
    for (; count < lines.size(); ++count) {
      const std::vector<std::string_view> words = WordsOf(lines[count]);
      if (!words.empty() && !learning.NextLine(lines[count])) break;
      WriteOut(prompt);
      if (!words.empty()) {
        learning.LearnWordsIndexed(words, learning.KindsAddingNewWords(words, &indexes.dictionary),
                                   indexes.knowledge);
      }
    }
    if (count == 1) {
      // A line alone: its replies before it is stored, as always.
      HoldOutput(nullptr);
      EndHoldingErrors(false);
      WriteError(held_errors);
      held.Release();
      Store(learning);
      return 1;
    }
    const bool stored = Store(learning);
    HoldOutput(nullptr);
    EndHoldingErrors(!stored);
    if (stored) {
      WriteError(held_errors);
      held.Release();
      return count;
    }
    RestoreRandomState(random_state);
  }
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) WriteOut(prompt);
    HandleSentence(lines[i], LearningMode::kStore, &indexes);
  }
  return count;
}

}  // namespace

void HandleSentences(std::span<const std::string> lines, std::string_view prompt, FileIndexes& indexes) {
  for (size_t next = 0; next < lines.size();) {
    if (next > 0) WriteOut(prompt);
    next += HandleBatch(lines.subspan(next), prompt, indexes);
  }
}

void HandleSentence(std::string_view line, LearningMode mode, FileIndexes* indexes) {
  const std::vector<std::string_view> words = WordsOf(line);
  if (words.empty()) return;
  // Another Zuvok in this directory waits for the line.
  if (mode == LearningMode::kReadOnly) {
    const ReadLock lock = TakeReadLock();
    HandleWords(words, line, nullptr, nullptr);
    return;
  }
  const std::optional<WriteLock> lock = TakeWriteLock();
  // Without the lock, or over a file whose repair failed, the line is
  // answered as it would be, and not stored.
  const bool stores = lock && RecoverDataFiles(*lock);
  HandleWords(words, line, indexes, stores ? &*lock : nullptr);
}

}  // namespace zuvok
