// The copy of the knowledge file that a rewrite writes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "store/data_file.h"

namespace zuvok {

// Writes source's bytes into copy in file order, as the caller walks the
// lines of source: the caller says where lines are inserted and which are
// left out or written anew, and every other byte of source is copied as it
// stands. The copy is complete once Flush has been called after the last
// line. Only the knowledge file's rewrite uses it.
class KnowledgeCopy final : public RefillListener {
 public:
  KnowledgeCopy(const DataFile& source, DataFile& copy) : source_(source), copy_(copy) {}

  // Runs written from source's read-ahead go out before it is refilled;
  // source is to tell the copy.
  void BeforeRefill() override { copy_.Flush(); }

  // Copies the bytes of source up to offset that are not yet dealt with.
  void CopyUpTo(uint64_t offset);
  // Adds a new line; its text must stay as it is until the copy is done.
  void PutLine(std::string_view text);
  // Writes line's text and an LF in place of its bytes in source: a line
  // with a CR, or a last line without LF, comes out in the program's form.
  void Replace(const Line& line);
  // Leaves line out of the copy.
  void Drop(const Line& line);
  // Puts all that waits into the copy's pending output, apart from what
  // stands in source's read-ahead, which is written from where it stands.
  void PutWaiting();
  // Puts all that waits and writes it out.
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

}  // namespace zuvok
