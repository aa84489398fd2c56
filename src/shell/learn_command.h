// --learn: a whole text learned as a conversation would learn it.
#pragma once

#include <string>
#include <vector>

namespace zuvok {

// Learns every line of each file in turn ("-" is standard input; no file
// at all is standard input too), as if typed in a conversation, passing
// over the command words and printing no reply; batch by batch, each
// stored under the write lock. At a terminal, standard error shows the
// progress and a summary. Every file is opened before any line is learned:
// one that cannot be is told, by its path inside directory (the -C
// directory as the user named it, empty without one), and nothing is
// learned. A signal that ends the process (SIGINT, SIGQUIT, SIGTERM) finds
// each batch stored whole or not at all, and says on standard error which
// lines are stored and the command that learns the rest. Returns the exit
// status: 1 when the data files are not there to be read and written, or
// a file cannot be read (the lines before it stay learned), or a batch
// cannot be stored.
int RunLearn(const std::vector<std::string>& files, const std::string& directory);

}  // namespace zuvok
