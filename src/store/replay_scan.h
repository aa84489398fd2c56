// The reply scan of one word over the knowledge file, run afterwards from
// the lines that can make it eligible.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "store/lines_at.h"
#include "store/reply.h"

namespace zuvok {

// The answers of a line that earlier words of it placed in the knowledge
// file: how many copies of the line's answer stand after each line end,
// by its offset.
using AnswerPlaces = std::map<uint64_t, uint32_t>;

// A line of the knowledge file whose first '*' starts a key equal to the
// word of a scan: [begin, end) in the file.
struct Opener {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// The knowledge file as a scan of a later word of the line sees it: its
// lines before stop, with copies of answer after the places in answers.
struct FileAsChanged {
  LinesAt& lines;
  uint64_t stop = 0;
  const AnswerPlaces& answers;
  std::string_view answer;
};

// Feeds scan, which is not eligible, every line of file as ScanLine would
// be fed them in order, but reads only from the lines that can make it
// eligible on (openers, in file order, and the copies of the answer when
// the answer would): a scan that is not eligible does nothing on any other
// line. The scan ends at stop, eligible or not.
void ScanFromOpeners(ReplyScan& scan, const FileAsChanged& file, std::span<const Opener> openers);

}  // namespace zuvok
