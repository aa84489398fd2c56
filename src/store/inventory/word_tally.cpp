// The words of the data files with what --stats counts for each.
#include "store/inventory/word_tally.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace zuvok {
namespace {

constexpr size_t kFirstSlots = size_t{1} << 12;
constexpr size_t kFirstRecordBytes = size_t{64} << 10;
constexpr size_t kPage = 4096;
// What Reserve maps ahead at most; more grows as it is used.
constexpr size_t kMostReservedSlots = size_t{1} << 23;
constexpr size_t kMostReservedBytes = size_t{256} << 20;

// Fresh pages are zero. Large pages spare the misses of the address
// translation that random slots would bring.
uint64_t* MapSlots(size_t slots) {
  const size_t bytes = slots * sizeof(uint64_t);
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  return static_cast<uint64_t*>(memory);
}

size_t SizeBytes(size_t size) {
  size_t bytes = 1;
  for (; size >= 0x80; size >>= 7) ++bytes;
  return bytes;
}

}  // namespace

WordTallies::WordTallies() { Grow(kFirstSlots); }

WordTallies::~WordTallies() {
  ::munmap(slots_, slot_count_ * sizeof(uint64_t));
  if (records_) ::munmap(records_, capacity_);
}

uint64_t WordTallies::HashOf(std::string_view word) {
  uint64_t hash = 0x9e3779b97f4a7c15u ^ word.size();
  size_t at = 0;
  for (; at + 8 <= word.size(); at += 8) {
    uint64_t piece;
    std::memcpy(&piece, word.data() + at, 8);
    hash = (hash ^ piece) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 32;
  }
  // The last bytes in two loads that may overlap: a copy of a size known
  // only at run time would go through memory, and cost more than the rest
  // of the hash.
  const unsigned char* const tail = reinterpret_cast<const unsigned char*>(word.data() + at);
  const size_t left = word.size() - at;
  uint64_t rest = 0;
  if (left >= 4) {
    uint32_t low, high;
    std::memcpy(&low, tail, 4);
    std::memcpy(&high, tail + left - 4, 4);
    rest = low | uint64_t{high} << 32;
  } else if (left > 0) {
    rest = tail[0] | uint64_t{tail[left / 2]} << 8 | uint64_t{tail[left - 1]} << 16;
  }
  hash = (hash ^ rest) * 0xc4ceb9fe1a85ec53u;
  hash ^= hash >> 29;
  hash *= 0xff51afd7ed558ccdu;
  return hash ^ (hash >> 32);
}

std::string_view WordTallies::WordAt(Place place) const {
  const char* at = records_ + place + kHeader;
  size_t size = 0;
  for (int shift = 0;; shift += 7) {
    const auto piece = static_cast<unsigned char>(*at++);
    size |= static_cast<size_t>(piece & 0x7f) << shift;
    if (piece < 0x80) break;
  }
  return {at, size};
}

bool WordTallies::Holds(Place place, std::string_view word) const {
  const std::string_view held = WordAt(place);
  return held.size() == word.size() && std::memcmp(held.data(), word.data(), word.size()) == 0;
}

void WordTallies::Reserve(size_t words, size_t bytes) {
  words = std::min(words, kMostReservedSlots);
  size_t slots = slot_count_;
  while (slots * 3 < (words_ + words) * 4) slots *= 2;
  if (slots > slot_count_) Grow(slots);
  MakeRoom(std::min(bytes + words * (kHeader + 1), kMostReservedBytes));
}

void WordTallies::TakeEntries(std::span<const DictionaryEntry> entries) {
  // Each slot is fetched while the entries before it are taken.
  constexpr size_t kAhead = 16;
  uint64_t hashes[kAhead];
  auto fetch = [&](size_t i) {
    hashes[i % kAhead] = HashOf(entries[i].word);
    __builtin_prefetch(&slots_[Slot(hashes[i % kAhead])]);
  };
  for (size_t i = 0; i < std::min(kAhead, entries.size()); ++i) fetch(i);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Place place = Find(entries[i].word, hashes[i % kAhead]);
    records_[place + 8] = static_cast<char>(1 + static_cast<uint8_t>(GroupOf(entries[i].kind)));
    if (i + kAhead < entries.size()) fetch(i + kAhead);
  }
}

WordTallies::Place WordTallies::Of(std::string_view word) {
  if (cursor_ < used_ && Holds(cursor_, word)) {
    const Place place = cursor_;
    cursor_ = Next(place);
    return place;
  }
  return Find(word, HashOf(word));
}

void WordTallies::AddAnswers(Place place, uint64_t answers) {
  answers += AnswersAt(place);
  std::memcpy(records_ + place, &answers, sizeof answers);
}

WordTallies::Place WordTallies::Find(std::string_view word, uint64_t hash) {
  size_t slot = Slot(hash);
  const uint64_t tag = hash << kPlaceBits;
  constexpr uint64_t kPlaceMask = (uint64_t{1} << kPlaceBits) - 1;
  for (; slots_[slot] != 0; slot = (slot + 1) & (slot_count_ - 1)) {
    if (((slots_[slot] ^ tag) & ~kPlaceMask) != 0) continue;
    const Place place = (slots_[slot] & kPlaceMask) - 1;
    if (Holds(place, word)) {
      cursor_ = Next(place);
      return place;
    }
  }
  const Place place = Add(word);
  slots_[slot] = SlotValue(hash, place);
  if (++words_ * 4 > slot_count_ * 3) Grow(slot_count_ * 2);
  return place;
}

WordTallies::Place WordTallies::Add(std::string_view word) {
  const size_t size = kHeader + SizeBytes(word.size()) + word.size();
  // A slot has room for places below 2^40 only.
  if (used_ + size >= (uint64_t{1} << kPlaceBits) - 1) throw std::bad_alloc();
  MakeRoom(size);
  const Place place = used_;
  char* at = records_ + place;
  std::memset(at, 0, kHeader);
  at += kHeader;
  size_t rest = word.size();
  for (; rest >= 0x80; rest >>= 7) *at++ = static_cast<char>(rest | 0x80);
  *at++ = static_cast<char>(rest);
  std::memcpy(at, word.data(), word.size());
  used_ += size;
  cursor_ = used_;
  return place;
}

void WordTallies::MakeRoom(size_t bytes) {
  if (used_ + bytes <= capacity_) return;
  size_t capacity = std::max({capacity_ * 2, used_ + bytes, kFirstRecordBytes});
  // Small pages: the records are written in order, and a page is zeroed
  // only when they reach it, not 2 MiB ahead.
  capacity = (capacity + kPage - 1) & ~(kPage - 1);
  // The pages move to their new addresses without a copy.
  void* memory = records_
                     ? ::mremap(records_, capacity_, capacity, MREMAP_MAYMOVE)
                     : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  records_ = static_cast<char*>(memory);
  capacity_ = capacity;
}

void WordTallies::Grow(size_t slots) {
  uint64_t* old = slots_;
  const size_t old_count = slot_count_;
  slots_ = MapSlots(slots);
  slot_count_ = slots;
  shift_ = 64;
  while ((size_t{1} << (64 - shift_)) < slots) --shift_;
  for (Place place = 0; place < used_; place = Next(place)) {
    const uint64_t hash = HashOf(WordAt(place));
    size_t slot = Slot(hash);
    while (slots_[slot] != 0) slot = (slot + 1) & (slot_count_ - 1);
    slots_[slot] = SlotValue(hash, place);
  }
  if (old) ::munmap(old, old_count * sizeof(uint64_t));
}

}  // namespace zuvok
