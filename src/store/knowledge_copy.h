// Writing a rewritten copy of the knowledge file, for the rewrites that
// insert answers and the one that removes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/line_reader.h"
#include "store/data_file.h"

namespace zuvok {

// Writes source's bytes into copy in file order, as the caller walks the
// lines of source: the runs that stay as they are go by the kernel's copy,
// and only the lines that change, or are new, pass through the program.
class KnowledgeCopy {
 public:
  KnowledgeCopy(const DataFile& source, DataFile& copy) : source_(source), copy_(copy) {}

  // Copies the bytes of source up to offset that are not yet dealt with.
  void CopyUpTo(uint64_t offset);
  // Writes line's text and an LF in place of its bytes in source: a line
  // with a CR, or a last line without LF, comes out in the program's form.
  void Replace(const Line& line);
  // Leaves line out of the copy.
  void Drop(const Line& line);
  // Writes a new line: first, then second, then an LF.
  void PutLine(std::string_view first, std::string_view second = {});

 private:
  const DataFile& source_;
  DataFile& copy_;
  uint64_t done_ = 0;  // source's bytes before this offset are dealt with
};

}  // namespace zuvok
