// The words of the data files with what --stats counts for each, in a table
// made for millions of words read in one pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/word_kind.h"

namespace zuvok {

// What is counted for one word.
struct Tally {
  uint64_t answers = 0;
  WordKind kind = 0;
  bool in_dictionary = false;
};

// A table of words and their tallies: an open-addressing table of indices,
// the entries in the order the words were first met, their bytes in one
// block. The dictionary's entries go through a short queue, so that the
// table's memory for several of them is fetched at once. Lookups that come
// in the order of the entries, as the key lines of a knowledge file come in
// the order of its dictionary, follow a cursor and hash nothing. A Tally
// reference stays valid while the table grows.
class WordTallies {
 public:
  WordTallies();

  // Makes room for words more words without growing.
  void Reserve(size_t words);
  // Takes a dictionary entry: word is in the dictionary, with kind, unless
  // a later entry for it says otherwise.
  void TakeEntry(std::string_view word, WordKind kind);
  // The tally of word, made empty if the word is new. Entries taken before
  // are in the table.
  Tally& Of(std::string_view word);

  // After the entries taken are in the table.
  size_t size();
  // The i-th word met, and its tally.
  std::string_view Word(size_t i) const { return {bytes_.data() + At(i).offset, At(i).size}; }
  const Tally& TallyAt(size_t i) const { return At(i).tally; }

 private:
  struct Entry {
    uint64_t offset;  // of its word in bytes_
    uint64_t size;
    Tally tally;
  };
  // A dictionary entry waiting for its slot of the table to arrive.
  struct Waiting {
    std::string word;
    uint64_t hash = 0;
    WordKind kind = 0;
  };
  static constexpr size_t kWaiting = 8;

  static uint64_t HashOf(std::string_view word);
  bool Holds(size_t entry, std::string_view word) const;
  size_t Slot(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  Tally& Find(std::string_view word, uint64_t hash);
  void Settle(Waiting& waiting);
  void SettleAll();
  void Grow(size_t slots);

  struct FreeSlots {
    size_t bytes;
    void operator()(uint64_t* slots) const;
  };
  // A slot holds an entry's index + 1 in its low half and the low half of
  // the entry's hash (the high bits choose the slot) in its high half, so
  // that most entries that are not the word are told apart without a look
  // at them; 0 is a free slot.
  std::unique_ptr<uint64_t[], FreeSlots> slots_;
  static uint64_t SlotValue(uint64_t hash, size_t entry) { return (hash << 32) | (entry + 1); }
  size_t slot_count_ = 0;
  int shift_;  // 64 less the bits of a slot number
  // The entries in blocks that never move.
  Entry& At(size_t entry) { return blocks_[entry >> kBlockBits][entry & (kBlock - 1)]; }
  const Entry& At(size_t entry) const { return blocks_[entry >> kBlockBits][entry & (kBlock - 1)]; }
  void Add(const Entry& entry);
  static constexpr int kBlockBits = 12;
  static constexpr size_t kBlock = size_t{1} << kBlockBits;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  size_t entries_ = 0;
  std::string bytes_;
  size_t cursor_ = 0;  // the entry after the one found last
  std::array<Waiting, kWaiting> waiting_;
  size_t taken_ = 0;    // entries taken in all
  size_t settled_ = 0;  // and in the table
};

}  // namespace zuvok
