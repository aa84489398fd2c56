// Learning a whole text at once: the files that the conversation would
// leave after the same lines, written with one read of the dictionary and
// one rewrite of the knowledge file for each batch of lines.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/data_file.h"
#include "store/word_kind.h"

namespace zuvok {

// A map keyed by the words of a batch, with a test that rules out most of
// the other words without hashing them whole: a rewrite looks up the key of
// every line of the knowledge file, and most keys are not the batch's.
template <typename Value>
class WordMap {
 public:
  Value& operator[](std::string_view word) {
    filter_.set(Slot(word));
    shortest_ = std::min(shortest_, word.size());
    longest_ = std::max(longest_, word.size());
    return map_[word];
  }
  Value* Find(std::string_view word) {
    if (word.size() < shortest_ || word.size() > longest_ || !filter_.test(Slot(word))) return nullptr;
    auto found = map_.find(word);
    return found == map_.end() ? nullptr : &found->second;
  }
  void Reserve(size_t count) { map_.reserve(count); }
  void Clear() {
    filter_.reset();
    map_.clear();
    shortest_ = SIZE_MAX;
    longest_ = 0;
  }

 private:
  static size_t Slot(std::string_view word) {
    uint64_t head = 0;
    std::memcpy(&head, word.data(), std::min(word.size(), sizeof head));
    return static_cast<size_t>(((head ^ word.size()) * 0x9e3779b97f4a7c15u) >> (64 - kFilterBits));
  }

  static constexpr int kFilterBits = 18;
  std::bitset<size_t{1} << kFilterBits> filter_;
  std::unordered_map<std::string_view, Value> map_;
  size_t shortest_ = SIZE_MAX;
  size_t longest_ = 0;
};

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

  // Whether line belongs to this batch. A line that does not (the batch is
  // full, or one of its words is an answer line stored by an earlier line
  // of the batch) goes in the next one; the first line always fits.
  bool Fits(std::string_view line) const;
  // Adds a line, as typed in a conversation.
  void Add(std::string_view line);
  size_t lines() const { return answers_lines_.size(); }

  // Stores the batch: one read of the dictionary, one rewrite of the
  // knowledge file (or one append when no word was answerable), then one
  // append to the dictionary. The caller holds the DirectoryLock and has
  // checked that both files can be read and written. Returns whether the
  // batch was stored; a failure is reported on standard error. The batch is
  // empty afterwards.
  bool Store();

 private:
  // One use of a word in the text, in order.
  struct Use {
    std::string_view word;
    uint32_t line;  // the index of its line in answers_lines_
  };
  // An answerable use: the line that it stores, and when.
  struct Answer {
    uint32_t use;
    uint32_t line;
  };
  struct Block {
    std::string_view word;
    uint32_t use;  // the use that made it
    uint32_t line;
  };

  bool ReadKinds();
  void Follow();
  bool Rewrite();
  bool Append();
  void PutBlocks(DataFile& file, const std::string& merged_text);
  void Clear();

  const size_t batch_bytes_;
  std::deque<std::string> answers_lines_;  // each line as stored: "-line"
  std::vector<Use> uses_;
  std::unordered_set<std::string_view> one_word_lines_;
  size_t bytes_ = 0;

  // What following the uses in order gives.
  WordMap<WordKind> kinds_;
  WordMap<std::vector<Answer>> answers_;  // by word
  std::vector<Block> blocks_;
  std::vector<std::string_view> new_entries_;
  bool any_answer_ = false;
  bool blocks_first_ = false;  // a block came before any answer
  // A dictionary whose last line has no LF: that line, which the first
  // entry appended continues.
  bool dictionary_ends_open_ = false;
  std::string dictionary_tail_;
};

// Removes every answer line that is exactly "-sentence" from the knowledge
// file, in one rewrite; key lines stay, even over an empty block. Returns
// how many lines were removed (the file is not rewritten for none), or -1
// when it could not be read or rewritten, which is reported on standard
// error. The caller holds the DirectoryLock.
long ForgetAnswer(std::string_view sentence);

}  // namespace zuvok
