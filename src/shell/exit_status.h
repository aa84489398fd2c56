// How a run of the program ends: the status after its output, and the
// status of a command line that is not understood.
#pragma once

#include <string_view>

namespace zuvok {

// The exit status of a run that would end with status: the same, or 1
// after "zuvok: write error: REASON" on standard error when a write to
// standard output failed, so that output that was lost never looks like a
// success.
int StatusAfterOutput(int status);

// Ends the process with StatusAfterOutput(status).
[[noreturn]] void ExitAfterOutput(int status);

// Reports a misuse of the command line, "zuvok: PROBLEM" and a line that
// points to --help, on standard error; returns the status 2 for it.
int UsageError(std::string_view problem);

// Points to --help after a misuse that getopt has reported itself;
// returns 2.
int UsageErrorReported();

}  // namespace zuvok
