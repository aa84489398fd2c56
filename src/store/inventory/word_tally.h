// The words of the data files with what --stats counts for each, in a table
// made for millions of words read in one pass. It is kept beside WordMap
// because it is measured to pay: the dictionary of bench row W10 (267,000
// words) was read into it in 13 ms (median 15), and into a WordMap of the
// words kept in blocks of their own in 48 ms (median 64), in the same run.
// Its test holds it to a std::map.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "store/knowledge/dictionary_scan.h"
#include "store/knowledge/word_kind.h"

namespace zuvok {

// What is counted for one word: its answers, and its kind's group when
// the dictionary names it.
struct Tally {
  uint64_t answers = 0;
  std::optional<KindGroup> group;
};

// A table of words and their tallies: an open-addressing table of slots
// that point into one block of records, each a word's tally followed by
// its bytes, in the order the words were first met. Memory grows with the
// words and their bytes only. Lookups that come in the order of the
// records, as the key lines of a knowledge file come in the order of its
// dictionary, follow a cursor and hash nothing.
class WordTallies final : public EntrySink {
 public:
  // A word's place in the table; it stays valid while the table grows.
  using Place = uint64_t;

  WordTallies();
  ~WordTallies();
  WordTallies(const WordTallies&) = delete;
  WordTallies& operator=(const WordTallies&) = delete;

  // Makes room for words more words with bytes bytes in all without
  // growing.
  void Reserve(size_t words, size_t bytes);
  // Takes dictionary entries, in their order: each word is in the
  // dictionary, with its kind, unless a later entry for it says otherwise.
  // The slots of several are fetched at once.
  void TakeEntries(std::span<const DictionaryEntry> entries) override;
  // The place of word, which is added with an empty tally if it is new.
  Place Of(std::string_view word);
  void AddAnswers(Place place, uint64_t answers);

  size_t size() const { return words_; }
  // Calls visit(word, tally) for every word, in the order they were first
  // met.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (Place place = 0; place < used_; place = Next(place)) visit(WordAt(place), TallyAt(place));
  }

 private:
  // A record: the answers (8 bytes, unaligned), the group (1 byte: 0 for
  // none, else 1 more than the KindGroup), the
  // word's size in 7-bit pieces, the low first, with the high bit set on
  // all but the last, then the word's bytes.
  static constexpr size_t kHeader = 9;
  uint64_t AnswersAt(Place place) const {
    uint64_t answers;
    std::memcpy(&answers, records_ + place, sizeof answers);
    return answers;
  }
  Tally TallyAt(Place place) const {
    const auto group = static_cast<uint8_t>(records_[place + 8]);
    if (group == 0) return {AnswersAt(place), std::nullopt};
    return {AnswersAt(place), static_cast<KindGroup>(group - 1)};
  }
  std::string_view WordAt(Place place) const;
  Place Next(Place place) const {
    const std::string_view word = WordAt(place);
    return static_cast<Place>(word.data() + word.size() - records_);
  }
  bool Holds(Place place, std::string_view word) const;

  static uint64_t HashOf(std::string_view word);
  size_t Slot(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  Place Find(std::string_view word, uint64_t hash);
  Place Add(std::string_view word);
  void Grow(size_t slots);
  void MakeRoom(size_t bytes);

  // A slot holds a record's place + 1 in its low 40 bits and the low 24
  // bits of the word's hash (the high bits choose the slot) above them, so
  // that most words that are not the one looked up are told apart without
  // a look at their records; 0 is a free slot.
  static constexpr int kPlaceBits = 40;
  static uint64_t SlotValue(uint64_t hash, Place place) { return (hash << kPlaceBits) | (place + 1); }
  uint64_t* slots_ = nullptr;
  size_t slot_count_ = 0;
  int shift_ = 64;  // 64 less the bits of a slot number
  size_t words_ = 0;

  // The records, in memory mapped for them alone, which grows in place or
  // moves without a copy.
  char* records_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  Place cursor_ = 0;  // the record after the one found last
};

}  // namespace zuvok
