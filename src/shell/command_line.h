// The command line: a conversation without arguments, or one of the
// options.
#pragma once

namespace zuvok {

// Runs what the arguments ask for and returns the exit status: a
// conversation (which ends the process itself), the usage or the version,
// the learning of a text (--learn), or the removal of an answer (--forget).
// An unknown argument is reported on standard error with status 2, before
// anything else is done.
int RunCommandLine(int argc, char** argv);

}  // namespace zuvok
