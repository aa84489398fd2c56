// The reading side of a handle.
#include "store/files/file_reading.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "store/files/file_buffer.h"

namespace zuvok {

void FileReading::Start(int fd, char* buffer) {
  fd_ = fd;
  buffer_ = buffer;
  error_ = 0;
  reader_.Start(fd, buffer, kFileBufferAllocation);
}

void FileReading::Stop() {
  fd_ = -1;
  reader_.Stop();
}

void FileReading::Rewind() { Restart(SEEK_SET); }

void FileReading::MoveToEnd() { Restart(SEEK_END); }

void FileReading::Restart(int whence) {
  if (fd_ < 0) return;
  // Saved before the restart below, which would lose it; an earlier error_ wins, so the first
  // failure is the one kept.
  if (error_ == 0) error_ = reader_.error();
  const off_t at = ::lseek(fd_, 0, whence);
  // A rewind must land on exactly 0, while the end may be at any offset, so there only -1 means
  // failure.
  if (whence == SEEK_SET ? at != 0 : at < 0) {
    error_ = errno;
    reader_.Stop();
    return;
  }
  reader_.Start(fd_, buffer_, kFileBufferAllocation);
}

size_t FileReading::ReadAt(uint64_t offset, char* into, size_t size) const {
  if (fd_ < 0) return 0;
  for (;;) {
    // pread leaves the descriptor's offset alone, so the read-ahead of reader_ goes on
    // undisturbed.
    ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

std::string_view FileReading::ReadBlock(size_t size) {
  if (fd_ < 0 || error() != 0) return {};
  for (;;) {
    // This moves the descriptor's offset and overwrites the buffer that reader_ uses too. A larger
    // size is cut to kFileBufferSize, so a caller repeats until the result is empty.
    ssize_t n = ::read(fd_, buffer_, std::min(size, kFileBufferSize));
    if (n >= 0) return std::string_view(buffer_, static_cast<size_t>(n));
    if (errno == EINTR) continue;
    error_ = errno;
    return {};
  }
}

void FileReading::ReadInTurns(char* second) {
  if (fd_ < 0) return;
  // Each read half as long, so that the two buffers hold what one did: the
  // reads are as fast.
  reader_.ReadInTurnsWith(second, LineReader::kCarry + kFileBufferSize / 2);
}

}  // namespace zuvok
