// Lines read from a descriptor that the program did not open for itself.
#pragma once

#include <memory>
#include <string_view>

#include "common/line_reader.h"

namespace zuvok {

// A descriptor (standard input, a text given to --learn) read line by line
// with the line rules of the data files: LF ends a line and every CR is
// dropped.
class LineInput {
 public:
  explicit LineInput(int fd = 0);

  // Reads the next line; line is valid until the next read. Returns false,
  // with line empty, when the input had ended before any byte of a line
  // arrived; from then on every call returns false at once. A read error
  // counts as the end.
  bool ReadLine(std::string_view& line);
  // Whether a whole line, LF and all, has been read ahead already: the
  // next ReadLine hands it out without waiting for the input.
  bool LineWaiting() const;
  // Reads the next line when it is waiting whole: read ahead already, or
  // among the bytes that the descriptor holds ready now (those that a
  // pipe's writer put in since the last read), which one read takes
  // without waiting for more. Returns false, reading nothing more, when no
  // whole line is there yet; the bytes of one begun stay for ReadLine.
  bool ReadWaitingLine(std::string_view& line);
  // Whether the line read last had no LF: the last line of the input, cut
  // short by its end.
  bool unfinished() const { return unfinished_; }
  // The error of a failed read, or 0.
  int error() const { return reader_.error(); }
  // When the descriptor is a pipe, lets it hold as much as one read takes
  // (no more than the system allows an unprivileged pipe), so that a writer
  // faster than the reader has thousands of whole lines waiting for it, not
  // the 64 KiB of a pipe's default. Nothing changes for the writer but that
  // it waits less; any other descriptor is left as it is.
  void WidenPipe();

 private:
  const int fd_;
  std::unique_ptr<char[]> buffer_;
  LineReader reader_;
  bool unfinished_ = false;
};

}  // namespace zuvok
