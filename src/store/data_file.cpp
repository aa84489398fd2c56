// The handle through which every data file is read and written. Every file
// system call of the program is here, but for the reads, which the line
// reader shared with the console makes.
#include "store/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/text.h"

namespace zuvok {

namespace {

// The kernel copies file data to and from a page-aligned buffer several
// times faster than to one at an odd offset, which is what malloc gives
// for large blocks.
constexpr size_t kPageSize = 4096;

// glibc copies large blocks with "rep movsb", which some processors run at
// a tenth of their speed when the destination is unaligned; blocks of up
// to 2 KiB are copied with vector moves, fast at any alignment.
constexpr size_t kCopyPiece = 2048;

void CopyBytes(char* to, const char* from, size_t size) {
  for (size_t at = 0; at < size; at += kCopyPiece)
    std::memcpy(to + at, from + at, std::min(kCopyPiece, size - at));
}

}  // namespace

DataFile::DataFile() : buffer_(static_cast<char*>(std::aligned_alloc(kPageSize, kBufferSize))) {
  if (!buffer_) throw std::bad_alloc();
}

void DataFile::FreeBuffer::operator()(char* buffer) const { std::free(buffer); }

DataFile::~DataFile() {
  // Nothing is pending between operations, so only the descriptor remains.
  if (fd_ >= 0) ::close(fd_);
}

void DataFile::Bind(std::string_view name) {
  if (mode_ != Mode::kClosed) return;
  name_.assign(name);
}

void DataFile::Open(int flags, Mode mode) {
  Shut();
  open_failed_ = false;
  write_failed_ = false;
  append_start_ = -1;
  written_ = 0;
  reader_.Start(-1, buffer_.get(), kBufferSize);
  int fd;
  do {
    fd = ::open(name_.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_failed_ = true;
    return;
  }
  fd_ = fd;
  mode_ = mode;
  if (mode == Mode::kReading) reader_.Start(fd, buffer_.get(), kBufferSize);
}

void DataFile::OpenForReading() { Open(O_RDONLY, Mode::kReading); }

void DataFile::OpenTruncated() { Open(O_WRONLY | O_CREAT | O_TRUNC, Mode::kWriting); }

void DataFile::OpenForAppend() {
  Open(O_WRONLY | O_APPEND, Mode::kWriting);
  struct stat status;
  if (mode_ == Mode::kWriting && ::fstat(fd_, &status) == 0) append_start_ = written_ = status.st_size;
}

void DataFile::Shut() {
  if (mode_ == Mode::kClosed) return;
  if (mode_ == Mode::kWriting) {
    Flush();
    if (write_failed_ && append_start_ >= 0) {
      // A partial append would leave a cut line for the next append to run
      // into; taking it back loses only what this append was adding.
      while (::ftruncate(fd_, append_start_) < 0 && errno == EINTR) {
      }
    }
  }
  reader_.Stop();
  // Linux releases the descriptor even when close reports an error; for a
  // written file the error means the data may not have arrived.
  if (::close(fd_) < 0 && mode_ == Mode::kWriting) write_failed_ = true;
  fd_ = -1;
  mode_ = Mode::kClosed;
}

void DataFile::RenameTo(std::string_view new_name) {
  if (mode_ != Mode::kClosed) return;
  std::string target(new_name);
  if (::rename(name_.c_str(), target.c_str()) == 0) name_ = std::move(target);
}

void DataFile::ReadRestOfLine(std::string& line) {
  if (mode_ == Mode::kReading) {
    reader_.ReadRestOfLine(line);
  } else {
    line.clear();
  }
}

std::string DataFile::ReadRestOfLine() {
  std::string line;
  ReadRestOfLine(line);
  return line;
}

int DataFile::NextByte() { return mode_ == Mode::kReading ? reader_.NextByte() : kEndOfFile; }

bool DataFile::AtEnd() { return mode_ != Mode::kReading || reader_.AtEnd(); }

std::string_view DataFile::Window() {
  return mode_ == Mode::kReading ? reader_.Window() : std::string_view();
}

void DataFile::Skip(size_t n) {
  if (mode_ == Mode::kReading) reader_.Skip(n);
}

void DataFile::Put(std::string_view bytes) {
  if (mode_ != Mode::kWriting || write_failed_) return;
  while (!bytes.empty() && !write_failed_) {
    if (pending_ == kBufferSize) FlushWholePages();
    size_t taken = std::min(bytes.size(), kBufferSize - pending_);
    CopyBytes(buffer_.get() + pending_, bytes.data(), taken);
    pending_ += taken;
    bytes.remove_prefix(taken);
  }
}

void DataFile::Put(char byte) { Put(std::string_view(&byte, 1)); }

void DataFile::Put(int32_t value) { Put(DecimalText(value)); }

void DataFile::EndLine() { Put('\n'); }

bool DataFile::Failed() const { return open_failed_ || write_failed_ || reader_.Failed(); }

void DataFile::Flush() {
  WriteBytes(buffer_.get(), pending_);
  pending_ = 0;
}

void DataFile::FlushWholePages() {
  // Writes that end on a page boundary of the file keep every later write
  // page-aligned in both the buffer and the file, which the kernel copies
  // fastest; the few bytes past the boundary wait for the next write.
  size_t tail = static_cast<size_t>((written_ + static_cast<int64_t>(pending_)) % kPageSize);
  if (tail == pending_) tail = 0;
  WriteBytes(buffer_.get(), pending_ - tail);
  std::memmove(buffer_.get(), buffer_.get() + pending_ - tail, tail);
  pending_ = tail;
}

void DataFile::WriteBytes(const char* bytes, size_t size) {
  while (size > 0 && !write_failed_) {
    ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk, a size limit or an I/O error: the rest of this file's
      // output is dropped, and the failure is remembered for Shut and for
      // the rotation, which must not put a cut copy in place.
      write_failed_ = true;
      return;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    written_ += n;
  }
}

void RemoveDataFile(std::string_view name) {
  std::string path(name);
  ::unlink(path.c_str());
}

}  // namespace zuvok
