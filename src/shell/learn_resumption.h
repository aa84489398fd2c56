// What --learn says of the lines it stored when a signal ends it, and the
// command that goes on from there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zuvok {

// How far the inputs of --learn are done: every input before input whole,
// and the first lines lines of input.
struct LearnedPosition {
  size_t input = 0;
  size_t lines = 0;
};

// The note, two lines for standard error: what is stored (the inputs by
// shown, the paths as the user sees them), and a shell command that learns
// the rest, with tail for the rest of an input cut short and the names as
// given, under the -C of directory (empty without one).
std::string ResumptionNote(const std::vector<std::string>& names, const std::vector<std::string>& shown,
                           const std::string& directory, const LearnedPosition& stored);

// The word quoted for a POSIX shell where it needs to be.
std::string ShellQuoted(const std::string& word);

}  // namespace zuvok
