// Learning a whole text at once: the files that the conversation would
// leave after the same lines, written with one read of the dictionary and
// one rewrite of the knowledge file for each batch of lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/durable/new_blocks.h"
#include "store/knowledge/word_kind.h"
#include "store/learning/word_map.h"

namespace zuvok {

class KnowledgeRewrite;

// The lines of one batch, learned as a conversation learns them one after
// another. Learning never depends on the random draws, which only choose
// replies, so a batch can be stored in one go: its words' kinds come from
// the dictionary and its own new entries, the answers go after the key
// lines that a conversation would have put them after, and the blocks of
// its new words follow the file.
class TextLearning {
 public:
  // What a batch holds at most, beside the line being added: with the maps
  // that its store builds, a batch stays well under 64 MiB.
  static constexpr size_t kBatchBytes = 32u << 20;

  explicit TextLearning(size_t batch_bytes = kBatchBytes) : batch_bytes_(batch_bytes) {}

  // Adds a line, as typed in a conversation, if it belongs to this batch,
  // and returns whether it did. A line that does not (the batch is full, or
  // one of its words is an answer line stored by an earlier line of the
  // batch) goes in the next one; the first line always fits.
  bool Add(std::string_view line);
  size_t lines() const { return answers_lines_.size(); }

  // Stores the batch: one read of the dictionary, one rewrite of the
  // knowledge file (or one append when no word was answerable), then one
  // append to the dictionary, under lock. The caller has checked that both files can be read and written.
  // Returns whether the batch was stored; a failure is reported on standard error. The batch is empty
  // afterwards.
  bool Store(const WriteLock& lock);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // What the uses so far leave of a distinct word of the batch: its kind,
  // and the newest of its answers.
  struct Word {
    WordKind kind = 0;
    uint32_t newest_answer = kNone;
  };
  // One use of a word in the text, in order.
  struct Use {
    uint32_t word;  // its number in words_
    uint32_t line;  // the index of its line in answers_lines_
  };
  // An answerable use: the line that it stores, and the use of the same
  // word answered before it.
  struct Answer {
    uint32_t use;
    uint32_t line;
    uint32_t older;
  };
  struct Block {
    std::string_view word;
    uint32_t use;  // the use that made it
    uint32_t line;
  };

  bool ReadKinds();
  void Follow();
  // The walk of rewrite, which inserts the batch's answers; continued
  // takes the text of a last line without LF that the first block goes on.
  void Rewrite(KnowledgeRewrite& rewrite, std::string& continued);
  // The newest answer of word, a word of the batch or not; kNone for none.
  uint32_t NewestAnswerOf(std::string_view word) const;
  std::vector<NewBlock> BlocksWithAnswers(std::string_view continued);
  void Clear();

  const size_t batch_bytes_;
  std::deque<std::string> answers_lines_;  // each line as stored: "-line"
  std::vector<Use> uses_;
  std::unordered_set<std::string_view> one_word_lines_;  // the answer lines of one-word lines
  size_t bytes_ = 0;

  WordMap<Word> words_;

  // What following the uses in order gives.
  std::vector<Answer> answers_;
  std::vector<Block> blocks_;
  std::vector<std::string_view> new_entries_;
  bool answer_keyed_by_answer_ = false;  // an answered word begins with '-', as answer lines do
  bool blocks_first_ = false;            // a block came before any answer
  // A dictionary whose last line has no LF: that line, which the first
  // entry appended continues.
  bool dictionary_ends_open_ = false;
  std::string dictionary_tail_;
};

}  // namespace zuvok
