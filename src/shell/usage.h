// The texts of --help and --version.
#pragma once

namespace zuvok {

// Prints the usage, every option and the command words; returns the exit
// status.
int ShowUsage();

// Prints the version, the copyright and the licence; returns the exit
// status.
int ShowVersion();

}  // namespace zuvok
