// Writing a rewritten copy of the knowledge file, for the rewrites that
// insert answers and the one that removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "store/data_file.h"

namespace zuvok {

// Writes source's bytes into copy in file order, as the caller walks the
// lines of source (and copies up to the end of each line it is given):
// the runs that stay as they are go by the kernel's copy, and only the
// lines that change, or are new, pass through the program. The runs wait to
// be copied until source has been read through (Flush), which the kernel
// does fastest, unless a changed line comes first or so many wait that
// memory would grow with the file. Once lines have been added or left out,
// the rest lands at another offset within its pages than it stands in
// source, which the kernel copies slowly; such runs are written from the
// bytes just read instead, while they are still in the read-ahead.
class KnowledgeCopy {
 public:
  KnowledgeCopy(const DataFile& source, DataFile& copy) : source_(source), copy_(copy) {}

  // Copies the bytes of source up to offset that are not yet dealt with.
  void CopyUpTo(uint64_t offset);
  // Adds a new line; its text must stay as it is until the copy is done.
  void PutLine(std::string_view text);
  // Writes line's text and an LF in place of its bytes in source: a line
  // with a CR, or a last line without LF, comes out in the program's form.
  void Replace(const Line& line);
  // Leaves line out of the copy.
  void Drop(const Line& line);
  // Writes all that waits.
  void Flush();

 private:
  // Source's bytes [begin, end), then a line of text when there is one.
  struct Piece {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::string_view text;
    bool has_text = false;
  };

  void Wait(uint64_t end, std::string_view text, bool has_text);

  const DataFile& source_;
  DataFile& copy_;
  uint64_t done_ = 0;  // source's bytes before this offset are dealt with
  uint64_t out_ = 0;   // and this many bytes of the copy
  std::vector<Piece> waiting_;
};

// Appends to the knowledge file what put writes, size bytes: in one write
// when it fits one, or else by a rewrite (the file's bytes as they are, then
// put's, renamed over it), so that a kill never leaves a part of it. Returns
// whether it was stored; a failure is reported on standard error.
bool AppendToKnowledgeFile(size_t size, const std::function<void(DataFile&)>& put);

}  // namespace zuvok
