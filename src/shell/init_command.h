// --init: the data files of a new directory.
#pragma once

namespace zuvok {

// Makes the data files that are missing, as a confirmed "rewrite" would
// but readable and writable by their owner only (mode 0600, less what the
// umask takes), under the write lock, and empties none that is there.
// When it made one it says, where standard error is a terminal, which it
// made in which directory; when all were there it says so on standard
// error.
// Returns the exit status: 0, or 1 when a file could not be made (reported
// on standard error).
int RunInit();

}  // namespace zuvok
