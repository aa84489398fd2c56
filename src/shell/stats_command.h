// --stats: how much the data files hold.
#pragma once

namespace zuvok {

// Prints a short table of what the data files hold (see store/inventory/inventory.h
// for what counts): the dictionary's words by kind, the key lines and
// answer lines of the knowledge file, the sizes of both files, and the ten
// words with the most answers. Each file is read once, under the
// read lock, and neither is written. Returns the exit status: 1 when a
// file is missing or cannot be read (reported on standard error).
int RunStats();

}  // namespace zuvok
