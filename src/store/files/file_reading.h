// The reading side of a handle: lines and blocks of its file, read ahead
// through the handle's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/line_reader.h"

namespace zuvok {

// Reads one descriptor, which it neither owns nor closes, through a buffer
// of kFileBufferAllocation bytes that it does not own either; both must
// outlive the reading (Stop ends it). Not reading (before Start, after Stop,
// or started on no descriptor) it reads as empty and at its end. A failed
// read counts as the end of the file and is kept as error() until the next
// Start: a read that fails is never taken for a file that ends there.
// Nothing here writes to standard error.
class FileReading {
 public:
  // Starts reading fd (or, with -1, nothing) from the offset where it
  // stands, which counts as 0, through buffer; forgets an error before.
  void Start(int fd, char* buffer);
  // Ends the reading; the descriptor is not closed, and error() stays.
  void Stop();
  bool active() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The next line (the rules of LineReader), with the same skip ahead; or
  // the next line that can begin with one of up to eight needles; or the
  // next line after the answer lines that LineReader passes over, and the
  // lines that sieve does not want.
  const Line& ReadLine(std::string_view needle = {}) { return reader_.ReadLine(needle); }
  const Line& ReadLine(std::span<const std::string_view> needles) { return reader_.ReadLine(needles); }
  const Line& ReadLine(PassAnswers pass, const LineSieve* sieve = nullptr) {
    return reader_.ReadLine(pass, sieve);
  }
  // True when no byte is left to read.
  bool AtEnd() { return reader_.AtEnd(); }
  // The offset of the next unread byte.
  uint64_t Offset() const { return reader_.Offset(); }
  // Starts reading again at the first byte; a read that failed before
  // stays counted.
  void Rewind();
  // Moves reading to the end of the file, for a copy of it made by offsets;
  // a read that failed before stays counted.
  void MoveToEnd();

  // Reads up to size bytes at offset, without moving the reading; returns
  // how many, 0 at the end of the file, on an error (which is not kept) or
  // when not reading.
  size_t ReadAt(uint64_t offset, char* into, size_t size) const;
  // For a reader that frames no lines: the next bytes, up to size of them
  // (at most kFileBufferSize), read into the buffer and valid until the
  // next read. Empty at the end of the file, after a failed read (kept) and
  // when not reading. ReadLine and Offset know nothing of them.
  std::string_view ReadBlock(size_t size);

  // The file's bytes [begin, end) while the read-ahead still holds them:
  // until the next refill, which listener (or nobody) is told of first, up
  // to Stop. Empty when it does not, or when not reading.
  std::string_view Buffered(uint64_t begin, uint64_t end) const {
    return active() ? reader_.Buffered(begin, end) : std::string_view();
  }
  void Listen(RefillListener* listener) { reader_.Listen(listener); }
  // The offset just past the bytes read ahead, up to which Buffered holds
  // them from the next unread one.
  uint64_t ReadAheadEnd() const { return reader_.Offset() + reader_.Unread().size(); }
  // Moves reading to offset, the start of a line, within the bytes that
  // Buffered holds (LineReader::MoveTo); false, moving nothing, elsewhere.
  bool MoveTo(uint64_t offset) { return active() && reader_.MoveTo(offset); }
  // From the next refill on, until Stop, Rewind or MoveToEnd, reads fill
  // the buffer and second (another of kFileBufferAllocation bytes) in turn,
  // each read half of kFileBufferSize, as LineReader::ReadInTurnsWith.
  void ReadInTurns(char* second);
  // From the next refill on, until Stop, Rewind or MoveToEnd, each read is
  // of up to size bytes (at most kFileBufferSize).
  void ReadInPiecesOf(size_t size) {
    if (active()) reader_.ReadUpTo(LineReader::kCarry + size);
  }

  // The error of a failed read, seek or block read since Start, or 0.
  int error() const { return error_ != 0 ? error_ : reader_.error(); }

 private:
  void Restart(int whence);

  int fd_ = -1;
  char* buffer_ = nullptr;
  LineReader reader_;
  int error_ = 0;  // kept over a restart of reader_, which forgets its own
};

}  // namespace zuvok
