// Reading the lines of a data file at any offset, apart from the handle's
// own reading.
#pragma once

#include <cstdint>
#include <memory>

#include "common/line_reader.h"
#include "store/files/data_file.h"

namespace zuvok {

// The lines of a file open for reading in file, framed by the line reader,
// each read where the caller says (the start of a line) by pread: the
// handle's own reading does not move. For the few lines after a place that
// a scan goes back to; a line ahead of the one read last, or behind it in
// the same read, is usually in the bytes read already. The bytes from end
// on count as not there.
class LinesAt final : private ByteSource {
 public:
  LinesAt(const DataFile& file, uint64_t end);

  // The line that begins at offset, which is below end; a read error ends
  // it as the end of the file would. Valid until the next call.
  const Line& LineAt(uint64_t offset);
  uint64_t end() const { return end_; }

 private:
  size_t ReadAt(uint64_t offset, char* into, size_t size) const override;

  const DataFile& file_;
  const uint64_t end_;
  std::unique_ptr<char[]> buffer_;
  LineReader reader_;
  bool started_ = false;
};

}  // namespace zuvok
