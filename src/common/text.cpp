// Byte-string helpers shared by the console and the data files.
#include "common/text.h"

#include <charconv>
#include <cstring>

namespace zuvok {

// Copies, searches and formats byte strings in functions that stand alone and share no state. Text
// between CRs is appended in whole runs, and TextBeforeColon returns a view that lives only as
// long as the caller's bytes.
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
  // Only the bytes before the first a are searched for b, so a hit here is the earlier one: in
  // "xxbxa", a is at 4 and b at 2, giving 2.
  const void* second = limit ? std::memchr(begin, b, limit) : nullptr;
  const void* hit = second ? second : first;
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - begin) : std::string_view::npos;
}

std::string_view TextBeforeColon(std::string_view text) {
  size_t colon = text.find(':');
  return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
}

std::string DecimalText(int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room.
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace zuvok
