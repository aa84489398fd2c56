// Standard input and output of the conversation.
#include "common/console.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "common/line_reader.h"

namespace zuvok {
namespace {

constexpr size_t kInputBufferSize = 64 * 1024;

char input_buffer[kInputBufferSize];
LineReader input;
bool input_started = false;

// Writes every byte of the pieces, looping on short writes and EINTR. Any
// other error drops the rest: the user loses that output, nothing else.
void WriteAll(iovec* pieces, int count) {
  while (count > 0) {
    if (pieces->iov_len == 0) {
      ++pieces;
      --count;
      continue;
    }
    ssize_t n = ::writev(STDOUT_FILENO, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    size_t written = static_cast<size_t>(n);
    while (count > 0 && written >= pieces->iov_len) {
      written -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + written;
      pieces->iov_len -= written;
    }
  }
}

iovec Piece(std::string_view text) { return iovec{const_cast<char*>(text.data()), text.size()}; }

}  // namespace

void WriteOut(std::string_view text) {
  iovec pieces[] = {Piece(text)};
  WriteAll(pieces, 1);
}

void WriteOutLine(std::string_view text) {
  iovec pieces[] = {Piece(text), Piece("\n")};
  WriteAll(pieces, 2);
}

bool ReadConsoleLine(std::string& line) {
  if (!input_started) {
    input.Start(STDIN_FILENO, input_buffer, kInputBufferSize);
    input_started = true;
  }
  if (input.AtEnd()) {
    line.clear();
    return false;
  }
  input.ReadRestOfLine(line);
  return true;
}

}  // namespace zuvok
