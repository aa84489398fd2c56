// The command line: a conversation, or one of the options.
#pragma once

namespace zuvok {

// Parses the arguments as GNU programs do (getopt_long: --opt=VALUE,
// unique abbreviations of long options, combined short options, -- ending
// the options), enters the directories of -C, and runs what they ask for:
// a conversation (which ends the process itself), or an option's driver,
// whose exit status it returns. An argument that is not understood, or
// options that do not go together, are reported on standard error with
// status 2 before anything else is done; a directory that cannot be
// entered with status 1.
int RunCommandLine(int argc, char** argv);

}  // namespace zuvok
