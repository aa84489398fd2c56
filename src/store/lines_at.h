// Reading the lines of a data file at any offset, apart from the handle's
// own reading.
#pragma once

#include <cstdint>
#include <string>

#include "common/line_reader.h"
#include "store/data_file.h"

namespace zuvok {

// The lines of a file open for reading in file, by the program's line
// rules, each read where the caller says (the start of a line) by pread:
// the handle's own reading does not move. For the few lines after a place
// that a scan goes back to; a line ahead of the one read last is usually
// in the bytes read already. The bytes from end on count as not there.
class LinesAt {
 public:
  LinesAt(const DataFile& file, uint64_t end) : file_(file), end_(end) {}

  // The line that begins at offset, which is below end; a read error ends
  // it as the end of the file would.
  const Line& LineAt(uint64_t offset);

 private:
  bool ReadFrom(uint64_t offset, size_t keep);

  const DataFile& file_;
  const uint64_t end_;
  std::string bytes_;  // the file's bytes from bytes_begin_ on
  uint64_t bytes_begin_ = 0;
  Line line_;
  std::string text_;  // the text of a line with a CR
};

}  // namespace zuvok
