// Standard input, output and error of the program.
#include "common/console.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <utility>

#include "common/all_pieces.h"

namespace zuvok {
namespace {

// The size of each piece of held output.
constexpr size_t kHeldPiece = 256 * 1024;

// Process-wide, for the life of the process; ResetConsoleState puts them
// back. The error of the first failed write to standard output, whether a
// status line stands at the foot of standard error, and the problems
// reported so far.
int output_error = 0;
bool error_status_shown = false;
std::set<std::pair<std::string, std::string>> reported_problems;
// Where WriteOut and WriteOutLine put their bytes while output is held,
// and WriteError while errors are; the problems told when that began.
HeldOutput* held_output = nullptr;
std::string* held_errors = nullptr;
std::set<std::pair<std::string, std::string>> problems_before_holding;

// Writes every byte of the pieces to standard output. An error drops the
// rest: the user loses that output, nothing else.
void WriteAll(std::span<iovec> pieces) {
  int64_t written = 0;
  if (const int error = WriteAllPieces(STDOUT_FILENO, pieces, written); error != 0 && output_error == 0) {
    output_error = error;
  }
}

// Standard error, written past the status line.
void WriteRawError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

iovec Piece(std::string_view text) { return iovec{const_cast<char*>(text.data()), text.size()}; }

}  // namespace

void OpenClosedStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) std::abort();
  }
}

void HeldOutput::Append(std::string_view text) {
  while (!text.empty()) {
    if (pieces_.empty() || pieces_.back().size() == kHeldPiece) pieces_.emplace_back().reserve(kHeldPiece);
    const size_t taken = std::min(text.size(), kHeldPiece - pieces_.back().size());
    pieces_.back().append(text.substr(0, taken));
    text.remove_prefix(taken);
  }
}

void HeldOutput::Release() {
  std::vector<iovec> pieces;
  pieces.reserve(pieces_.size());
  for (const std::string& piece : pieces_) pieces.push_back(Piece(piece));
  WriteAll(pieces);
  std::vector<std::string>().swap(pieces_);
}

void HoldOutput(HeldOutput* held) { held_output = held; }

void WriteOut(std::string_view text) {
  if (held_output != nullptr) {
    held_output->Append(text);
    return;
  }
  iovec pieces[] = {Piece(text)};
  WriteAll(pieces);
}

void WriteOutLine(std::string_view text) {
  if (held_output != nullptr) {
    held_output->Append(text);
    held_output->Append("\n");
    return;
  }
  iovec pieces[] = {Piece(text), Piece("\n")};
  WriteAll(pieces);
}

int OutputError() { return output_error; }

void ResetConsoleState() {
  output_error = 0;
  held_output = nullptr;
  held_errors = nullptr;
  reported_problems.clear();
  error_status_shown = false;
}

void HoldErrors(std::string* held) {
  held_errors = held;
  problems_before_holding = reported_problems;
}

void EndHoldingErrors(bool forget) {
  held_errors = nullptr;
  if (forget) reported_problems = problems_before_holding;
  problems_before_holding.clear();
}

void WriteError(std::string_view text) {
  if (held_errors != nullptr) {
    held_errors->append(text);
    return;
  }
  if (error_status_shown && !text.empty()) WriteRawError("\n");
  error_status_shown = false;
  WriteRawError(text);
}

void ShowErrorStatus(std::string_view text) {
  std::string line = "\r";
  line.append(text).append("\033[K");
  WriteRawError(line);
  error_status_shown = true;
}

void EndErrorStatus() {
  if (error_status_shown) WriteRawError("\n");
  error_status_shown = false;
}

void ReportProblem(std::string_view subject, std::string_view reason) {
  if (reported_problems.emplace(subject, reason).second) ReportEvent(subject, reason);
}

void ReportEvent(std::string_view subject, std::string_view reason) {
  std::string message = "zuvok: ";
  message.append(subject).append(": ").append(reason).append("\n");
  WriteError(message);
}

}  // namespace zuvok
