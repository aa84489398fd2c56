// The words of the data files with what --stats counts for each.
#include "store/word_tally.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace zuvok {
namespace {

// Keeps one tally for each distinct word, found through a linear-probing slot table at most half
// full. Dictionary entries wait in a ring with their slots prefetched until Settle puts them in,
// oldest first; Of and size() settle all that wait before they answer. Settle and Of share Find,
// which adds a missing word and moves the cursor that Of tries first. Growing refills a new slot
// array from the entries, which stay put.
constexpr int kFirstSlotBits = 16;

}  // namespace

void WordTallies::FreeSlots::operator()(uint64_t* slots) const { ::munmap(slots, bytes); }

// 64 stands for a table of one slot; Grow lowers it to 48 for 2^16 slots before Slot first shifts
// by it.
WordTallies::WordTallies() : slots_(nullptr, FreeSlots{0}), shift_(64) { Grow(size_t{1} << kFirstSlotBits); }

uint64_t WordTallies::HashOf(std::string_view word) {
  uint64_t hash = 0x9e3779b97f4a7c15u ^ word.size();
  size_t at = 0;
  for (; at + 8 <= word.size(); at += 8) {
    uint64_t piece;
    std::memcpy(&piece, word.data() + at, 8);
    hash = (hash ^ piece) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 32;
  }
  // The last 0 to 7 bytes, padded with zeros; the size in the seed tells "a" from "a\0".
  uint64_t rest = 0;
  std::memcpy(&rest, word.data() + at, word.size() - at);
  hash = (hash ^ rest) * 0xc4ceb9fe1a85ec53u;
  hash ^= hash >> 29;
  hash *= 0xff51afd7ed558ccdu;
  return hash ^ (hash >> 32);
}

bool WordTallies::Holds(size_t entry, std::string_view word) const {
  return At(entry).size == word.size() &&
         std::memcmp(bytes_.data() + At(entry).offset, word.data(), word.size()) == 0;
}

// For 100,000 words in a new table, 65,536 slots double to 262,144, the first size that holds
// 200,000.
void WordTallies::Reserve(size_t words) {
  size_t slots = slot_count_;
  while (slots < 2 * (entries_ + words)) slots *= 2;
  if (slots > slot_count_) Grow(slots);
  bytes_.reserve(bytes_.size() + words * 8);
}

void WordTallies::TakeEntry(std::string_view word, WordKind kind) {
  // The oldest entry waiting sits where this one goes.
  Waiting& waiting = waiting_[taken_ % kWaiting];
  if (taken_ - settled_ == kWaiting) Settle(waiting);
  waiting.word.assign(word);
  waiting.hash = HashOf(word);
  waiting.kind = kind;
  // Only a hint: if the table grows meanwhile, Find works the slot out again from the hash.
  __builtin_prefetch(&slots_[Slot(waiting.hash)]);
  ++taken_;
}

void WordTallies::Settle(Waiting& waiting) {
  Tally& tally = Find(waiting.word, waiting.hash);
  tally.in_dictionary = true;
  tally.kind = waiting.kind;  // the later entry decides
  ++settled_;
}

void WordTallies::SettleAll() {
  while (settled_ < taken_) Settle(waiting_[settled_ % kWaiting]);
}

size_t WordTallies::size() {
  SettleAll();
  return entries_;
}

Tally& WordTallies::Of(std::string_view word) {
  SettleAll();
  if (cursor_ < entries_ && Holds(cursor_, word)) return At(cursor_++).tally;
  return Find(word, HashOf(word));
}

Tally& WordTallies::Find(std::string_view word, uint64_t hash) {
  size_t slot = Slot(hash);
  const uint64_t tag = hash << 32;
  // Ends because a free slot is always left; the mask wraps round, as slot_count_ is a power of
  // two.
  for (; slots_[slot] != 0; slot = (slot + 1) & (slot_count_ - 1)) {
    if ((slots_[slot] & ~uint64_t{0xffffffff}) != tag) continue;
    const size_t entry = (slots_[slot] & 0xffffffff) - 1;
    if (Holds(entry, word)) {
      cursor_ = entry + 1;
      return At(entry).tally;
    }
  }
  // Must come before Add, which raises entries_, just as the offset is taken before the word is
  // appended.
  slots_[slot] = SlotValue(hash, entries_);
  Add({bytes_.size(), word.size(), {}});
  bytes_.append(word);
  cursor_ = entries_;
  Tally& tally = At(entries_ - 1).tally;
  // With 65,536 slots, the 32,769th word doubles them; tally stays valid, since only slots are
  // rebuilt.
  if (entries_ * 2 > slot_count_) Grow(slot_count_ * 2);
  return tally;
}

void WordTallies::Add(const Entry& entry) {
  if (entries_ % kBlock == 0) blocks_.push_back(std::make_unique<Entry[]>(kBlock));
  At(entries_++) = entry;
}

void WordTallies::Grow(size_t slots) {
  while ((size_t{1} << (64 - shift_)) < slots) --shift_;
  // Fresh pages are zero: every slot free. Large pages spare the misses of
  // the address translation that random slots would bring.
  const size_t bytes = slots * sizeof(uint64_t);
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  // The old array is unmapped here, with its own size.
  slots_ = std::unique_ptr<uint64_t[], FreeSlots>(static_cast<uint64_t*>(memory), FreeSlots{bytes});
  slot_count_ = slots;
  for (size_t entry = 0; entry < entries_; ++entry) {
    // Hashed anew, since a slot keeps only the hash's low half and its place comes from the high
    // bits. Words are distinct, so none are compared.
    const uint64_t hash = HashOf(Word(entry));
    size_t slot = Slot(hash);
    while (slots_[slot] != 0) slot = (slot + 1) & (slot_count_ - 1);
    slots_[slot] = SlotValue(hash, entry);
  }
}

}  // namespace zuvok
