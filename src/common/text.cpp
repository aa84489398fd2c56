// Byte-string helpers shared by the console and the data files.
#include "common/text.h"

#include <charconv>
#include <cstring>

namespace zuvok {

void AppendWithoutCR(std::string& line, std::string_view bytes) {
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    const void* cr = std::memchr(at, '\r', static_cast<size_t>(end - at));
    const char* stop = cr ? static_cast<const char*>(cr) : end;
    line.append(at, static_cast<size_t>(stop - at));
    at = cr ? stop + 1 : end;
  }
}

size_t FindFirstOfTwo(std::string_view bytes, char a, char b) {
  const char* begin = bytes.data();
  size_t limit = bytes.size();
  const void* first = limit ? std::memchr(begin, a, limit) : nullptr;
  if (first) limit = static_cast<size_t>(static_cast<const char*>(first) - begin);
  const void* second = limit ? std::memchr(begin, b, limit) : nullptr;
  const void* hit = second ? second : first;
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - begin) : std::string_view::npos;
}

std::string_view TextBeforeColon(std::string_view text) {
  size_t colon = text.find(':');
  return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
}

std::string DecimalText(int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace zuvok

namespace zuvok {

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

// The offset of the first byte at or after from that follows an LF and
// equals first, or npos.
size_t FindAfterLineFeed(std::string_view bytes, size_t from, unsigned char first) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  const Bytes16 line_feeds = Splat('\n');
  const Bytes16 firsts = Splat(first);
  size_t at = from == 0 ? 0 : from - 1;  // the byte before the candidate
  for (; at + 17 <= size; at += 16) {
    Bytes16 here, next;
    std::memcpy(&here, data + at, 16);
    std::memcpy(&next, data + at + 1, 16);
    Bytes16 hits = (here == line_feeds) & (next == firsts);
    uint64_t low, high;
    std::memcpy(&low, &hits, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&hits) + 8, 8);
    if (low) return at + 1 + static_cast<size_t>(__builtin_ctzll(low)) / 8;
    if (high) return at + 9 + static_cast<size_t>(__builtin_ctzll(high)) / 8;
  }
  for (; at + 1 < size; ++at) {
    if (data[at] == '\n' && data[at + 1] == first) return at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

size_t FindWholeLine(std::string_view lines, size_t from, std::string_view line) {
  // Only lines that begin with the line's first byte (for an empty line,
  // its LF) are compared.
  const unsigned char first = line.empty() ? '\n' : static_cast<unsigned char>(line[0]);
  size_t at = from;
  if (from >= lines.size()) return std::string_view::npos;
  if (static_cast<unsigned char>(lines[from]) != first) at = FindAfterLineFeed(lines, from + 1, first);
  for (; at != std::string_view::npos; at = FindAfterLineFeed(lines, at + 1, first)) {
    std::string_view rest = lines.substr(at);
    if (rest.size() > line.size() && rest[line.size()] == '\n' && rest.starts_with(line)) return at;
  }
  return std::string_view::npos;
}

LineStartFinder::LineStartFinder(std::string_view prefix) : needle_("\n") { needle_.append(prefix); }

size_t LineStartFinder::Find(std::string_view lines, size_t from) const {
  std::string_view prefix = std::string_view(needle_).substr(1);
  if (lines.substr(from).starts_with(prefix)) return from;
  const void* hit = ::memmem(lines.data() + from, lines.size() - from, needle_.data(), needle_.size());
  if (!hit) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - lines.data()) + 1;
}

}  // namespace zuvok
