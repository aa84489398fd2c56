// The one table of words that the two indexes share.
#include "store/knowledge/word_table.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace zuvok {
namespace {

uint64_t HashOf(std::string_view word) { return std::hash<std::string_view>()(word); }

// The most slots: a word's number + 1 takes at most 31 bits of a slot.
constexpr size_t kMostSlots = (size_t{1} << 31) - 1;
constexpr size_t kFewestSlots = 64;

}  // namespace

// The largest of three sizes wins: with room for 800 items and 801 needed, a pass reserves 1600
// and a serving table 900.
template <typename List>
void WordTable::Reserve(List& list, size_t needed) {
  if (needed <= list.capacity()) return;
  // A pass grows by doubling, and Fit gives back what it did not use; a
  // table that serves grows by an eighth, as a line adds a few words.
  const size_t grown = passing_ ? list.capacity() * 2 : list.capacity() + list.capacity() / 8;
  list.reserve(std::max({needed, grown, kFewestSlots}));
}

// Probes slot by slot from Home, wrapping at the end, until the word or a free slot turns up. Add
// keeps at least a quarter of the slots free, so the loop ends for an absent word too.
uint32_t WordTable::Find(std::string_view word) const {
  if (slots_.empty()) return kNoWord;
  const uint64_t hash = HashOf(word);
  const uint32_t tag = TagOf(hash);
  const uint32_t numbers = (1u << number_bits_) - 1;
  for (size_t slot = Home(hash, slots_.size());;) {
    const uint32_t taken = slots_[slot];
    if (taken == 0) return kNoWord;
    // A differing tag spares the read of the arena; equal tags prove nothing, so the bytes decide.
    if ((taken >> number_bits_) == tag && TextOf((taken & numbers) - 1) == word) return (taken & numbers) - 1;
    if (++slot == slots_.size()) slot = 0;
  }
}

uint32_t WordTable::Add(std::string_view word) {
  if (const uint32_t found = Find(word); found != kNoWord) return found;
  // Offsets share at_named with kNamed and have 31 bits. The test comes before any change, so a
  // refused word leaves the table as it was.
  if (arena_.size() + word.size() > kAtMask) return kNoWord;
  // With 64 slots the 49th word makes 196 > 192, and the table grows to 96.
  if ((entries_.size() + 1) * 4 > slots_.size() * 3) {
    // Grown by half, at most three in four taken stay at least one in two.
    const size_t count = std::max(kFewestSlots, slots_.size() + slots_.size() / 2);
    if (count > kMostSlots) return kNoWord;
    Rehash(count);
  }
  const auto number = static_cast<uint32_t>(entries_.size());
  Reserve(entries_, entries_.size() + 1);
  Reserve(arena_, arena_.size() + word.size());
  // The entry goes in before the bytes, while the arena's size is still the word's offset. TextOf
  // ends a word where the next entry begins, so both lists must keep the same order.
  entries_.push_back({static_cast<uint32_t>(arena_.size()), 0, 0});
  arena_.insert(arena_.end(), word.begin(), word.end());
  Place(HashOf(word), number);
  return number;
}

// Takes the first free slot without looking for word, so the caller must know that it is absent
// and that a slot is free.
void WordTable::Place(uint64_t hash, uint32_t word) {
  size_t slot = Home(hash, slots_.size());
  while (slots_[slot] != 0) {
    if (++slot == slots_.size()) slot = 0;
  }
  slots_[slot] = (TagOf(hash) << number_bits_) | (word + 1);
}

void WordTable::Rehash(size_t count) {
  // The slots are made anew, not grown: the old ones go first.
  std::vector<uint32_t>().swap(slots_);
  slots_.assign(count, 0);
  // Must be set before Place, which packs with it: 96 slots take 7 bits, which leaves 25 for the
  // tag.
  number_bits_ = std::bit_width(count);
  for (uint32_t word = 0; word < entries_.size(); ++word) Place(HashOf(TextOf(word)), word);
}

void WordTable::Name(uint32_t word, WordKind kind) {
  Entry& entry = entries_[word];
  if (!(entry.at_named & kNamed)) ++named_;
  entry.at_named |= kNamed;
  entry.kind = kind;
}

void WordTable::ForgetKinds() {
  for (Entry& entry : entries_) {
    entry.at_named &= kAtMask;
    entry.kind = 0;
  }
  named_ = 0;
}

void WordTable::AddLine(uint32_t word, const IndexedLine& line, std::vector<SpilledLine>& spilled_to) {
  Entry& entry = entries_[word];
  if (entry.line == 0 && PackedLine::Fits(line)) {
    entry.line = PackedLine::Pack(line);
    return;
  }
  Reserve(spilled_to, spilled_to.size() + 2);
  // The second line takes the first along, ahead of it, so that the list holds them all; a third
  // finds kSpilled and goes alone.
  if (entry.line != 0 && entry.line != PackedLine::kSpilled) {
    spilled_to.emplace_back(word, PackedLine::Unpack(entry.line));
  }
  entry.line = PackedLine::kSpilled;
  spilled_to.emplace_back(word, line);
}

void WordTable::LinesOf(uint32_t word, std::vector<IndexedLine>& lines) const {
  const uint64_t bits = entries_[word].line;
  if (bits == 0) return;
  if (bits != PackedLine::kSpilled) {
    lines.push_back(PackedLine::Unpack(bits));
    return;
  }
  // Needs spilled_ sorted; lines still in a list of their own are not found before MergeSpilled.
  auto first = std::lower_bound(spilled_.begin(), spilled_.end(), word,
                                [](const SpilledLine& spilled, uint32_t n) { return spilled.word() < n; });
  for (auto at = first; at != spilled_.end() && at->word() == word; ++at) lines.push_back(at->line());
}

void WordTable::SortSpilled() { std::sort(spilled_.begin(), spilled_.end()); }

void WordTable::MergeSpilled(std::vector<SpilledLine>& added) {
  if (added.empty()) return;
  std::sort(added.begin(), added.end());
  // An index, since Reserve may move the list and would leave an iterator dangling.
  const auto middle = static_cast<std::ptrdiff_t>(spilled_.size());
  Reserve(spilled_, spilled_.size() + added.size());
  spilled_.insert(spilled_.end(), added.begin(), added.end());
  std::inplace_merge(spilled_.begin(), spilled_.begin() + middle, spilled_.end());
}

void WordTable::ForgetLines() {
  for (Entry& entry : entries_) entry.line = 0;
  std::vector<SpilledLine>().swap(spilled_);
}

// Renumbers the words that stay, so numbers a caller holds go stale: if word 1 of 0, 1 and 2 is
// dropped, 2 becomes 1. When every word is in use, nothing changes.
void WordTable::DropUnused() {
  size_t used = 0, bytes = 0;
  for (uint32_t word = 0; word < entries_.size(); ++word) {
    if ((entries_[word].at_named & kNamed) || entries_[word].line != 0) {
      ++used;
      bytes += TextOf(word).size();
    }
  }
  if (used == entries_.size()) return;
  if (used == 0) {
    *this = WordTable();
    return;
  }
  std::vector<char> arena;
  std::vector<Entry> entries;
  arena.reserve(bytes);
  entries.reserve(used);
  std::vector<uint32_t> renumbered(entries_.size(), kNoWord);
  for (uint32_t word = 0; word < entries_.size(); ++word) {
    Entry entry = entries_[word];
    if (!(entry.at_named & kNamed) && entry.line == 0) continue;
    renumbered[word] = static_cast<uint32_t>(entries.size());
    const std::string_view text = TextOf(word);
    entry.at_named = (entry.at_named & kNamed) | static_cast<uint32_t>(arena.size());
    arena.insert(arena.end(), text.begin(), text.end());
    entries.push_back(entry);
  }
  // The kept words keep their order, and so the spilled lines theirs.
  for (SpilledLine& spilled : spilled_) spilled.Renumber(renumbered[spilled.word()]);
  arena_.swap(arena);
  entries_.swap(entries);
  std::vector<uint32_t>().swap(slots_);
  // Half the slots are taken again: 100 words get 200.
  Rehash(std::clamp(used * 2, kFewestSlots, kMostSlots));
}

void WordTable::Fit() {
  passing_ = false;
  entries_.shrink_to_fit();
  arena_.shrink_to_fit();
  spilled_.shrink_to_fit();
}

// Counts capacity, not size, so room that Fit has yet to give back is included.
size_t WordTable::MemoryBytes() const {
  return arena_.capacity() + entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(uint32_t) +
         spilled_.capacity() * sizeof(SpilledLine);
}

}  // namespace zuvok
