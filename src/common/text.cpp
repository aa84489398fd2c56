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

LineStartFinder::LineStartFinder(std::string_view prefix) : needle_("\n") { needle_.append(prefix); }

size_t LineStartFinder::Find(std::string_view lines, size_t from) const {
  std::string_view prefix = std::string_view(needle_).substr(1);
  if (lines.substr(from).starts_with(prefix)) return from;
  const void* hit = ::memmem(lines.data() + from, lines.size() - from, needle_.data(), needle_.size());
  if (!hit) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - lines.data()) + 1;
}

}  // namespace zuvok
