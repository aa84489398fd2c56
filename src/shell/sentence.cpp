// Learning from and answering one line the user typed.
#include "shell/sentence.h"

#include <optional>
#include <vector>

#include "common/debug_flags.h"
#include "shell/interrupt.h"
#include "store/data_files_lock.h"
#include "store/keys.h"
#include "store/line_learning.h"

namespace zuvok {
namespace {

// Stores what a line's learning gathered, never cut by a signal.
void Store(LineLearning& learning) {
  SignalsHeld held;
  learning.Store();
}

void HandleWordsOneByOne(const std::vector<std::string_view>& words, std::string_view line,
                         const WriteLock& lock) {
  for (std::string_view word : words) {
    LineLearning learning(line, lock);
    if (IsNew(learning.KindOf(word))) {
      learning.AddWord(word);
      learning.AppendKnowledgeBlock(word);
    } else if (IsAnswerable(learning.KindOf(word))) {  // the second lookup decides
      learning.AnswerWord(word, LastAnswer::kYes);
    }
    Store(learning);
  }
}

// Otherwise one read of the dictionary gives all the kinds first, which it
// alone decides, and one read of the knowledge file all the replies and the
// places of the answers, written into the line's one rewrite. A second
// lookup of a known word would find what the first found, and is left out.
void HandleWordsTogether(const std::vector<std::string_view>& words, std::string_view line,
                         const WriteLock& lock) {
  LineLearning learning(line, lock);
  const std::vector<WordKind> kinds = learning.KindsAddingNewWords(words);
  learning.LearnWords(words, kinds);
  Store(learning);
}

// Word by word, in the order of tracing, with one learning that stores
// nothing and is seen by each later word of the line.
void HandleWordsWithoutStoring(const std::vector<std::string_view>& words, std::string_view line) {
  LineLearning learning(line, LearningMode::kReadOnly);
  for (std::string_view word : words) {
    WordKind kind = learning.KindOf(word);
    if (IsNew(kind)) {
      learning.AddWord(word);
      learning.AppendKnowledgeBlock(word);
      continue;
    }
    // Tracing shows the second lookup that a learning conversation makes.
    if (DebugEnabled) kind = learning.KindOf(word);
    if (IsAnswerable(kind)) learning.AnswerWord(word, LastAnswer::kNo);
  }
  learning.Store();
}

}  // namespace

void HandleSentence(std::string_view line, LearningMode mode) {
  const std::vector<std::string_view> words = WordsOf(line);
  if (words.empty()) return;
  // Another Zuvok in this directory waits for the line.
  if (mode == LearningMode::kReadOnly) {
    const ReadLock lock = TakeReadLock();
    HandleWordsWithoutStoring(words, line);
    return;
  }
  const std::optional<WriteLock> lock = TakeWriteLock();
  // Without the lock, or over a file whose repair failed, the line is
  // answered as it would be, and not stored.
  if (!lock || !RecoverDataFiles(*lock)) {
    HandleWordsWithoutStoring(words, line);
    return;
  }
  // With tracing on, each word is dealt with and stored before the next is
  // looked up, so that the traces come in the order of what is done: the
  // dictionary lines of each lookup (twice for a known word), the replies,
  // then the insertions.
  if (DebugEnabled) {
    HandleWordsOneByOne(words, line, *lock);
  } else {
    HandleWordsTogether(words, line, *lock);
  }
}

void HandleSentenceWordByWord(std::string_view line) {
  const std::vector<std::string_view> words = WordsOf(line);
  if (words.empty()) return;
  const std::optional<WriteLock> lock = TakeWriteLock();
  if (!lock || !RecoverDataFiles(*lock)) return;
  HandleWordsOneByOne(words, line, *lock);
}

}  // namespace zuvok
