// Lines read from a descriptor that the program did not open for itself.
#include "common/line_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zuvok {
namespace {

// Large enough that a script piped from a file comes in batches of thousands
// of lines: a read hands over what a pipe holds (see WidenPipe).
constexpr size_t kInputRead = 1024 * 1024;
constexpr size_t kInputBufferSize = LineReader::kCarry + kInputRead;

// The most that a pipe may hold for a process without privileges, or 0
// when the system does not say.
size_t PipeSizeAllowed() {
  std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "re");
  if (limit == nullptr) return 0;
  unsigned long size = 0;
  if (std::fscanf(limit, "%lu", &size) != 1) size = 0;
  std::fclose(limit);
  return size;
}

}  // namespace

LineInput::LineInput(int fd) : fd_(fd), buffer_(new char[kInputBufferSize]) {
  reader_.Start(fd, buffer_.get(), kInputBufferSize);
}

void LineInput::WidenPipe() {
  struct stat status;
  if (::fstat(fd_, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  const size_t size = std::min(kInputRead, PipeSizeAllowed());
  // A pipe that stays as it was only means smaller batches.
  if (size > 0) ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(size));
}

bool LineInput::ReadLine(std::string_view& line) {
  if (reader_.AtEnd()) {
    line = {};
    return false;
  }
  const Line& read = reader_.ReadLine();
  line = read.text;
  unfinished_ = !read.terminated;
  return true;
}

bool LineInput::LineWaiting() const {
  const std::string_view unread = reader_.Unread();
  return std::memchr(unread.data(), '\n', unread.size()) != nullptr;
}

bool LineInput::ReadWaitingLine(std::string_view& line) {
  if (!LineWaiting()) {
    // One read of what is there, and only when it is: a writer that has
    // not finished its line is not waited for.
    pollfd ready = {fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & (POLLIN | POLLHUP)) == 0) return false;
    if (!reader_.ReadOnce() || !LineWaiting()) return false;
  }
  return ReadLine(line);
}

}  // namespace zuvok
