// Standard input, output and error of the program.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/line_reader.h"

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

// The error of the first write to standard output that failed, or 0.
int OutputError();

// Forgets the output error and the problems reported, as at start-up; for
// tests.
void ResetConsoleState();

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

// Standard input (or another descriptor), read line by line with the line
// rules of the data files: LF ends a line and every CR is dropped.
class ConsoleInput {
 public:
  explicit ConsoleInput(int fd = 0);

  // Reads the next line; line is valid until the next read. Returns false,
  // with line empty, when the input had ended before any byte of a line
  // arrived; from then on every call returns false at once. A read error
  // counts as the end.
  bool ReadLine(std::string_view& line);
  // Whether the line read last had no LF: the last line of the input, cut
  // short by its end.
  bool unfinished() const { return unfinished_; }
  // The error of a failed read, or 0.
  int error() const { return reader_.error(); }

 private:
  std::unique_ptr<char[]> buffer_;
  LineReader reader_;
  bool unfinished_ = false;
};

}  // namespace zuvok
