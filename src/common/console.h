// Standard input, output and error of the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuvok {

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file the program opens later takes its place: the
// dialogue or a report must never land in a data file.
void OpenClosedStandardStreams();

// Writes the bytes to standard output at once, whatever it is (terminal,
// pipe or file). A write error drops the bytes and the dialogue goes on; the
// first such error is kept for OutputError. A closed pipe ends the process
// by SIGPIPE.
void WriteOut(std::string_view text);

// Writes the bytes and one LF, pushed out together, as WriteOut does.
void WriteOutLine(std::string_view text);

// Output that must wait for something, written afterwards in one go. It
// grows in pieces, so that what it holds is never copied, nor held twice
// while it grows: a batch of piped lines holds megabytes of replies until
// the batch is stored.
class HeldOutput {
 public:
  void Append(std::string_view text);
  bool empty() const { return pieces_.empty(); }
  // Writes all of it to standard output, as WriteOut does, and empties it.
  void Release();

 private:
  std::vector<std::string> pieces_;
};

// From now on, until called with nullptr, WriteOut and WriteOutLine append
// their bytes to held instead of writing them.
void HoldOutput(HeldOutput* held);

// The error of the first write to standard output that failed, or 0.
int OutputError();

// Forgets the output error and the problems reported, as at start-up; for
// tests.
void ResetConsoleState();

// From now on, until EndHoldingErrors, WriteError (and so every report)
// appends its bytes to held instead of writing them.
void HoldErrors(std::string* held);
// Ends that; with forget, the problems reported while the errors were held
// count as never told, so that ReportProblem tells them again.
void EndHoldingErrors(bool forget);

// Writes the bytes to standard error; a failure is ignored, as nothing is
// left to tell it. A status line shown there is ended first.
// Async-signal-safe: a signal handler may call it.
void WriteError(std::string_view text);

// Shows text as the status line at the foot of standard error (a terminal):
// it replaces the status line shown before, and the next message written
// to standard error starts on the line below it.
void ShowErrorStatus(std::string_view text);

// Ends the status line, if one is shown, with an LF: it stays as it is.
void EndErrorStatus();

// Writes "zuvok: SUBJECT: REASON" and an LF to standard error, once for each
// subject and reason in the life of the process.
void ReportProblem(std::string_view subject, std::string_view reason);
// The same for an event that may come again, each time something is lost:
// told every time.
void ReportEvent(std::string_view subject, std::string_view reason);
}  // namespace zuvok
