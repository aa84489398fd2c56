// The one table of words that the knowledge file's index and the
// dictionary's index share: each word's bytes once, one table of slots, and
// one entry a word with its kind in the dictionary and where its lines of
// the knowledge file stand.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "store/knowledge/word_kind.h"

namespace zuvok {

// One line of the knowledge file that matters to a word: it begins at begin
// and is size bytes long with its LF; it opens the word's reply scan, or
// the word's answers go after it, or both.
struct IndexedLine {
  // The longest line that an index can hold.
  static constexpr uint32_t kLongest = (1u << 30) - 1;
  uint64_t begin = 0;
  uint32_t size = 0;
  bool opens = false;
  bool takes_answers = false;
  friend bool operator==(const IndexedLine&, const IndexedLine&) = default;
};

// A word's one line, as its entry holds it: 0 for none; otherwise the top
// bit clear, the roles in the two bits below it, then the size and the
// offset. A line that does not fit (a begin of 128 TiB or more, a size of
// 16 KiB or more) goes to the table's list of spilled lines instead, as do
// all the lines of a word with several.
struct PackedLine {
  static constexpr int kBeginBits = 47;
  static constexpr int kSizeBits = 14;
  static constexpr uint64_t kSpilled = uint64_t{1} << 63;
  static constexpr uint64_t kOpens = uint64_t{1} << 62;
  static constexpr uint64_t kTakesAnswers = uint64_t{1} << 61;
  static constexpr uint64_t kBeginMask = (uint64_t{1} << kBeginBits) - 1;
  static constexpr uint64_t kSizeMask = (uint64_t{1} << kSizeBits) - 1;

  // Whether line fits in an entry.
  static bool Fits(const IndexedLine& line) {
    return line.begin <= kBeginMask && line.size <= kSizeMask && (line.opens || line.takes_answers);
  }
  // The entry's bits of a line that fits.
  static uint64_t Pack(const IndexedLine& line) {
    return (line.opens ? kOpens : 0) | (line.takes_answers ? kTakesAnswers : 0) |
           (uint64_t{line.size} << kBeginBits) | line.begin;
  }
  // The line of bits that Pack made: neither 0 nor kSpilled.
  static IndexedLine Unpack(uint64_t bits) {
    return {bits & kBeginMask, static_cast<uint32_t>((bits >> kBeginBits) & kSizeMask), (bits & kOpens) != 0,
            (bits & kTakesAnswers) != 0};
  }
};

// A line of a word whose entry cannot hold its lines: in 16 bytes.
class SpilledLine {
 public:
  SpilledLine(uint32_t word, const IndexedLine& line)
      : begin_(line.begin),
        size_roles_(line.size | (line.opens ? kOpens : 0) | (line.takes_answers ? kTakesAnswers : 0)),
        word_(word) {}
  uint32_t word() const { return word_; }
  uint64_t begin() const { return begin_; }
  IndexedLine line() const {
    return {begin_, size_roles_ & IndexedLine::kLongest, (size_roles_ & kOpens) != 0,
            (size_roles_ & kTakesAnswers) != 0};
  }
  void MoveTo(uint64_t begin) { begin_ = begin; }
  void Renumber(uint32_t word) { word_ = word; }
  // By word, then by offset.
  friend bool operator<(const SpilledLine& a, const SpilledLine& b) {
    return a.word_ != b.word_ ? a.word_ < b.word_ : a.begin_ < b.begin_;
  }

 private:
  static constexpr uint32_t kOpens = 1u << 31;
  static constexpr uint32_t kTakesAnswers = 1u << 30;
  uint64_t begin_;
  uint32_t size_roles_;
  uint32_t word_;
};

class WordTable {
 public:
  // A word's number, or kNoWord for none.
  static constexpr uint32_t kNoWord = std::numeric_limits<uint32_t>::max();

  // The number of word, or kNoWord where the table does not hold it.
  uint32_t Find(std::string_view word) const;
  // The number of word, which is added where the table does not hold it
  // yet; kNoWord where the table is full (2 GiB of word bytes or 1.5 G
  // words): nothing is added then.
  uint32_t Add(std::string_view word);
  std::string_view TextOf(uint32_t word) const {
    const uint32_t end = word + 1 < entries_.size() ? At(word + 1) : static_cast<uint32_t>(arena_.size());
    return {arena_.data() + At(word), end - At(word)};
  }
  // The words it holds, of either index or of none (until DropUnused).
  size_t size() const { return entries_.size(); }

  // The dictionary's part: the kind of each word it names, and 0 for a word
  // it does not name.
  WordKind KindOf(uint32_t word) const { return entries_[word].kind; }
  void Name(uint32_t word, WordKind kind);
  size_t NamedWords() const { return named_; }
  // Names no word any more.
  void ForgetKinds();

  // The knowledge file's part: each word's lines, in the order they were
  // added, which must be the order of their offsets. Add the lines of a
  // pass with AddLine and then SortSpilled; add those of a change with
  // AddLine into a list of their own, then MergeSpilled that list. A line
  // is at most IndexedLine::kLongest bytes.
  void AddLine(uint32_t word, const IndexedLine& line, std::vector<SpilledLine>& spilled_to);
  bool HasLines(uint32_t word) const { return entries_[word].line != 0; }
  // The lines of word, in order, appended to lines.
  void LinesOf(uint32_t word, std::vector<IndexedLine>& lines) const;
  // Moves every line to the offset that shift gives for its begin, which
  // must keep their order; a line that no longer fits its entry goes into
  // spilled_to, for MergeSpilled.
  template <typename Shift>
  void ShiftLines(Shift shift, std::vector<SpilledLine>& spilled_to);
  void SortSpilled();
  void MergeSpilled(std::vector<SpilledLine>& added);
  std::vector<SpilledLine>& spilled() { return spilled_; }
  // No word has lines any more.
  void ForgetLines();

  // Lets go of the words that neither index holds any more, and of the
  // whole table when no word is left.
  void DropUnused();
  // Gives the table's lists the capacity they need and no more, after the
  // doubling growth that suits one pass; a change after that grows them by
  // an eighth at a time.
  void Fit();
  // Grows the lists by doubling until the next Fit.
  void StartPass() { passing_ = true; }

  // Bytes the table holds: what its lists have room for.
  size_t MemoryBytes() const;

 private:
  struct Entry {
    uint32_t at_named = 0;  // kNamed, and where its bytes begin in the arena
    WordKind kind = 0;
    uint64_t line = 0;  // a PackedLine, 0 or PackedLine::kSpilled
  };
  static constexpr uint32_t kNamed = 1u << 31;
  static constexpr uint32_t kAtMask = kNamed - 1;
  uint32_t At(uint32_t word) const { return entries_[word].at_named & kAtMask; }
  // Where a hash's probe starts in a table of count slots, and its tag.
  static uint32_t Home(uint64_t hash, size_t count) {
    return static_cast<uint32_t>(((hash >> 32) * count) >> 32);
  }
  uint32_t TagOf(uint64_t hash) const { return static_cast<uint32_t>(hash) & (kNoWord >> number_bits_); }
  void Rehash(size_t count);
  void Place(uint64_t hash, uint32_t word);
  template <typename List>
  void Reserve(List& list, size_t needed);

  // The words' bytes; not a std::string, which would grow by doubling.
  std::vector<char> arena_;
  std::vector<Entry> entries_;
  // A word's number + 1 in the low number_bits_ bits, above them the bits
  // of its hash that the slot's place does not give; 0 for none. At most
  // three in four are taken.
  std::vector<uint32_t> slots_;
  int number_bits_ = 0;
  size_t named_ = 0;
  std::vector<SpilledLine> spilled_;  // by word, then by offset
  bool passing_ = false;
};

template <typename Shift>
void WordTable::ShiftLines(Shift shift, std::vector<SpilledLine>& spilled_to) {
  for (SpilledLine& spilled : spilled_) spilled.MoveTo(shift(spilled.begin()));
  for (uint32_t word = 0; word < entries_.size(); ++word) {
    Entry& entry = entries_[word];
    if (entry.line == 0 || entry.line == PackedLine::kSpilled) continue;
    IndexedLine line = PackedLine::Unpack(entry.line);
    line.begin = shift(line.begin);
    if (PackedLine::Fits(line)) {
      entry.line = PackedLine::Pack(line);
    } else {
      entry.line = PackedLine::kSpilled;
      spilled_to.emplace_back(word, line);
    }
  }
}

}  // namespace zuvok
