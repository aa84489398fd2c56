// Lines read from a descriptor that the program did not open for itself.
#include "common/line_input.h"

#include <cstring>

namespace zuvok {
namespace {

// Large enough that a script piped from a file comes in batches of thousands
// of lines (a pipe hands over what it holds, 64 KiB at most, per read).
constexpr size_t kInputBufferSize = LineReader::kCarry + 1024 * 1024;

}  // namespace

LineInput::LineInput(int fd) : buffer_(new char[kInputBufferSize]) {
  reader_.Start(fd, buffer_.get(), kInputBufferSize);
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

}  // namespace zuvok
