// A map keyed by words, fast at ruling out the words it does not hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvok {

// A map keyed by the words of a batch. A rewrite looks up the key of every
// line of the knowledge file and the word of every dictionary entry, and
// most are not the batch's: a lookup hashes the word once, a small filter
// that stays in the cache rules out most of the others, and the open table
// behind it compares a word's bytes only where half its hash matches.
// The words' bytes must outlive the map; a pointer or reference into it is
// valid until the next word is added. The words are numbered in the order
// they were added, from 0.
template <typename Value>
class WordMap {
 public:
  Value& operator[](std::string_view word) { return entries_[Insert(word)].second; }
  // The number of word, which is added with a value of Value() if it is
  // not in the map yet.
  size_t Insert(std::string_view word) {
    const uint64_t hash = HashOf(word);
    if (const uint32_t entry = EntryOf(word, hash); entry != 0) return entry - 1;
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
    filter_[FilterWord(hash)] |= FilterBit(hash);
    entries_.emplace_back(word, Value());
    Place(hash, static_cast<uint32_t>(entries_.size()));
    return entries_.size() - 1;
  }
  const Value* Find(std::string_view word) const {
    const uint32_t entry = EntryOf(word, HashOf(word));
    return entry != 0 ? &entries_[entry - 1].second : nullptr;
  }
  Value* Find(std::string_view word) { return const_cast<Value*>(std::as_const(*this).Find(word)); }
  // The word numbered number, and its value.
  std::string_view WordAt(size_t number) const { return entries_[number].first; }
  Value& ValueAt(size_t number) { return entries_[number].second; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The words and their values, in the order they were added.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void Reserve(size_t count) {
    entries_.reserve(count);
    while (count * 2 > slots_.size()) Grow();
  }
  void Clear() {
    std::fill(filter_.begin(), filter_.end(), 0);
    entries_.clear();
    slots_.assign(slots_.size(), Slot{});
  }

 private:
  // Half a word's hash, which rules out nearly every other word whose slot
  // it meets, and its number plus one (0 for an empty slot): small, so
  // that the table's probes stay in few cache lines.
  struct Slot {
    uint32_t tag = 0;
    uint32_t entry = 0;
  };

  // 32 KiB, which the cache closest to the processor holds.
  static constexpr int kFilterBits = 18;

  // Eight bytes at a time, multiplied and folded, the last eight (or
  // fewer) loaded so that they overlap those before: words are short.
  static uint64_t HashOf(std::string_view word) {
    const char* bytes = word.data();
    const size_t size = word.size();
    uint64_t hash = size * 0x9e3779b97f4a7c15u;
    if (size >= 8) {
      for (size_t at = 0; at + 8 < size; at += 8) hash = Mix(hash, Load<uint64_t>(bytes + at));
      hash = Mix(hash, Load<uint64_t>(bytes + size - 8));
    } else if (size >= 4) {
      hash = Mix(hash, uint64_t{Load<uint32_t>(bytes)} << 32 | Load<uint32_t>(bytes + size - 4));
    } else if (size > 0) {
      const auto byte = [&](size_t at) { return uint64_t{static_cast<unsigned char>(bytes[at])}; };
      hash = Mix(hash, byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1));
    }
    return hash ^ hash >> 31;
  }
  template <typename Bytes>
  static Bytes Load(const char* bytes) {
    Bytes value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  static uint64_t Mix(uint64_t hash, uint64_t bytes) {
    hash = (hash ^ bytes) * 0xbf58476d1ce4e5b9u;
    return hash ^ hash >> 29;
  }

  // The filter's bit of a word: the top bits of its hash; the table's slots
  // go by the bottom ones.
  static size_t FilterWord(uint64_t hash) { return static_cast<size_t>(hash >> (64 - kFilterBits + 6)); }
  static uint64_t FilterBit(uint64_t hash) { return uint64_t{1} << (hash >> (64 - kFilterBits) & 63); }

  static uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

  // The number plus one of word, or 0 when the map does not hold it.
  uint32_t EntryOf(std::string_view word, uint64_t hash) const {
    if (slots_.empty() || (filter_[FilterWord(hash)] & FilterBit(hash)) == 0) return 0;
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.entry == 0 || (slot.tag == TagOf(hash) && entries_[slot.entry - 1].first == word))
        return slot.entry;
    }
  }
  void Place(uint64_t hash, uint32_t entry) {
    size_t at = hash & (slots_.size() - 1);
    while (slots_[at].entry != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {TagOf(hash), entry};
  }
  void Grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
    for (size_t i = 0; i < entries_.size(); ++i)
      Place(HashOf(entries_[i].first), static_cast<uint32_t>(i + 1));
  }

  std::vector<uint64_t> filter_ = std::vector<uint64_t>(size_t{1} << (kFilterBits - 6));
  std::vector<Slot> slots_;  // a power of two of them, at most half taken
  std::vector<std::pair<std::string_view, Value>> entries_;
};

}  // namespace zuvok
