// How a run of the program ends.
#include "shell/exit_status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"

namespace zuvok {
namespace {

// Settles the exit status of a run: an output error replaces the planned status, and a misuse
// points to --help and yields 2.
constexpr int kMisuse = 2;
constexpr std::string_view kPointToHelp = "Try 'zuvok --help' for more information.\n";

}  // namespace

int StatusAfterOutput(int status) {
  if (OutputError() == 0) return status;
  ReportProblem("write error", std::strerror(OutputError()));
  // Replaces a failing status too: a planned 2 becomes 1.
  return EXIT_FAILURE;
}

void ExitAfterOutput(int status) { std::exit(StatusAfterOutput(status)); }

int UsageError(std::string_view problem) {
  WriteError("zuvok: " + std::string(problem) + "\n");
  return UsageErrorReported();
}

int UsageErrorReported() {
  WriteError(kPointToHelp);
  return kMisuse;
}

}  // namespace zuvok
