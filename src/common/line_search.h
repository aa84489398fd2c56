// Searches over runs of whole lines in a read-ahead window, for the loops
// that match lines in place instead of reading them one by one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvok {

// The whole lines at the front of bytes that hold no CR: everything up to
// the last LF before the first CR (or before the end). stopped_at_cr tells
// whether a CR cut them short.
std::string_view WholeLinesWithoutCR(std::string_view bytes, bool& stopped_at_cr);

// In a run of whole lines, the offset of the first '*' at or after from, or
// of the first line start whose byte is first and whose preceding LF is at or
// after from, whichever comes first; npos for neither. A line start is told
// from a '*' by its byte, so first must not be '*'.
size_t FindStarOrLineStart(std::string_view lines, size_t from, unsigned char first);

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
