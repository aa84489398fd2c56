// The reply scan of one word over the knowledge file, run afterwards from
// the lines that can make it eligible.
#pragma once

#include <cstdint>
#include <span>

#include "store/knowledge/inserted_lines.h"
#include "store/knowledge/lines_at.h"
#include "store/knowledge/reply.h"

namespace zuvok {

// A line of the knowledge file whose first '*' starts a key equal to the
// word of a scan: [begin, end) in the file.
struct Opener {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// The knowledge file as a scan of a later word sees it: its lines before
// stop, with the lines that earlier words or lines placed among them.
struct FileAsChanged {
  LinesAt& lines;
  uint64_t stop = 0;
  const InsertedLines& inserted;
  // Whether an inserted line holds a '*': only such a line opens a scan.
  bool inserted_stars = true;
};

// Feeds scan, which is not eligible, every line of file as ScanLine would
// be fed them in order, but reads only from the lines that can make it
// eligible on (openers, in file order, and the inserted lines that would):
// a scan that is not eligible does nothing on any other line. The scan ends
// at stop, eligible or not.
void ScanFromOpeners(ReplyScan& scan, const FileAsChanged& file, std::span<const Opener> openers);

}  // namespace zuvok
