// Searches over runs of whole lines in a read-ahead window.
#include "common/line_search.h"

#include <cstdint>
#include <cstring>

namespace zuvok {

// Narrows a read-ahead window to its whole lines before the first CR, then finds places in such a
// run, sixteen bytes at a time or with memmem. Nothing is copied: results are views or offsets
// into the caller's bytes, with npos for no hit. For "a\nb\rc\n" the run is "a\n" and
// stopped_at_cr is true, as the second line holds the CR.
std::string_view WholeLinesWithoutCR(std::string_view bytes, bool& stopped_at_cr) {
  size_t cr = bytes.find('\r');
  stopped_at_cr = cr != std::string_view::npos;
  std::string_view head = bytes.substr(0, cr);
  const void* last_lf = head.empty() ? nullptr : ::memrchr(head.data(), '\n', head.size());
  if (!last_lf) return {};
  return head.substr(0, static_cast<size_t>(static_cast<const char*>(last_lf) - head.data()) + 1);
}

namespace {

// Sixteen bytes at a time, with the compiler's portable vector types.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 Splat(unsigned char byte) {
  Bytes16 bytes;
  for (int i = 0; i < 16; ++i) bytes[i] = byte;
  return bytes;
}

uint64_t LowHalf(Bytes16 mask) {
  uint64_t half;
  std::memcpy(&half, &mask, 8);
  return half;
}

uint64_t HighHalf(Bytes16 mask) {
  uint64_t half;
  std::memcpy(&half, reinterpret_cast<const char*>(&mask) + 8, 8);
  return half;
}

// The offset of the first byte at or after at whose bit is set in mask, a
// comparison result for the sixteen bytes from at.
size_t FirstSet(size_t at, Bytes16 mask) {
  // A matching byte is 0xFF, so on a little-endian machine a first hit at byte 3 has its lowest
  // set bit at 24, and 24 / 8 = 3. mask must hold a hit: __builtin_ctzll is undefined for 0.
  uint64_t low = LowHalf(mask);
  if (low) return at + static_cast<size_t>(__builtin_ctzll(low)) / 8;
  return at + 8 + static_cast<size_t>(__builtin_ctzll(HighHalf(mask))) / 8;
}

}  // namespace

size_t FindStarOrLineStart(std::string_view lines, size_t from, unsigned char first) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(lines.data());
  const size_t size = lines.size();
  const Bytes16 stars = Splat('*');
  const Bytes16 line_feeds = Splat('\n');
  const Bytes16 firsts = Splat(first);
  size_t at = from;
  // Each round reads 17 bytes, since next is loaded one byte further on than here; the bound keeps
  // that load inside lines.
  for (; at + 17 <= size; at += 16) {
    Bytes16 here, next;
    std::memcpy(&here, data + at, 16);
    std::memcpy(&next, data + at + 1, 16);
    Bytes16 hits = (here == stars) | ((here == line_feeds) & (next == firsts));
    if (LowHalf(hits) | HighHalf(hits)) {
      size_t hit = FirstSet(at, hits);
      return data[hit] == '*' ? hit : hit + 1;
    }
  }
  // At most 16 bytes remain; an LF that ends lines starts no further line.
  for (; at < size; ++at) {
    if (data[at] == '*') return at;
    if (data[at] == '\n' && at + 1 < size && data[at + 1] == first) return at + 1;
  }
  return std::string_view::npos;
}

LineStartFinder::LineStartFinder(std::string_view prefix) : needle_("\n") { needle_.append(prefix); }

size_t LineStartFinder::Find(std::string_view lines, size_t from) const {
  std::string_view prefix = std::string_view(needle_).substr(1);
  // The LF before from lies outside the search, so the needle cannot match the line at from
  // itself.
  if (lines.substr(from).starts_with(prefix)) return from;
  const void* hit = ::memmem(lines.data() + from, lines.size() - from, needle_.data(), needle_.size());
  if (!hit) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - lines.data()) + 1;
}

}  // namespace zuvok
