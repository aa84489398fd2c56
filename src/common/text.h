// Byte-string helpers shared by the console and the data files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuvok {

// Appends the bytes to line, leaving out every CR: the line-reading rule
// that drops a CR wherever it stands in a line.
void AppendWithoutCR(std::string& line, std::string_view bytes);

// The bytes before the first ':' of text; empty when text holds no ':'.
std::string_view TextBeforeColon(std::string_view text);

// The decimal text of value: no leading zeros, '-' before a negative value.
std::string DecimalText(int32_t value);

}  // namespace zuvok

namespace zuvok {

// Finds lines that begin with a given prefix in a run of whole lines.
class LineStartFinder {
 public:
  explicit LineStartFinder(std::string_view prefix);

  // The offset of the first line that begins with the prefix among the
  // lines of lines starting at offset from, or npos. lines begins at a
  // line start, and so must from.
  size_t Find(std::string_view lines, size_t from) const;

 private:
  std::string needle_;  // LF, then the prefix
};

}  // namespace zuvok
