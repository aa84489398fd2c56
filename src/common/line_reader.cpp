// Buffered reading of lines and bytes from a descriptor.
#include "common/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace zuvok {

void LineReader::Start(int fd, char* buffer, size_t capacity) {
  fd_ = fd;
  buffer_ = buffer;
  capacity_ = capacity;
  begin_ = end_ = 0;
  ended_ = fd < 0;
  failed_ = false;
}

void LineReader::Stop() {
  fd_ = -1;
  begin_ = end_ = 0;
  ended_ = true;
}

bool LineReader::Refill() {
  begin_ = end_ = 0;
  if (ended_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, capacity_);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of input, or an error, which counts as the end: nothing more is
    // read from this descriptor until it is started again.
    if (n < 0) failed_ = true;
    ended_ = true;
    return false;
  }
}

bool LineReader::AtEnd() { return begin_ == end_ && !Refill(); }

int LineReader::NextByte() {
  if (AtEnd()) return kEndOfInput;
  return static_cast<unsigned char>(buffer_[begin_++]);
}

void LineReader::ReadRestOfLine(std::string& line) {
  line.clear();
  while (!AtEnd()) {
    const char* at = buffer_ + begin_;
    size_t size = end_ - begin_;
    const void* lf = std::memchr(at, '\n', size);
    size_t taken = lf ? static_cast<size_t>(static_cast<const char*>(lf) - at) : size;
    AppendWithoutCR(line, std::string_view(at, taken));
    if (lf) {
      begin_ += taken + 1;
      return;
    }
    begin_ = end_;
  }
}

std::string_view LineReader::Window() {
  if (AtEnd()) return {};
  return std::string_view(buffer_ + begin_, end_ - begin_);
}

void LineReader::Skip(size_t n) { begin_ += n; }

}  // namespace zuvok
