// --init: the data files of a new directory.
#pragma once

namespace zuvok {

// Makes the data files that are missing, as a confirmed "rewrite" would,
// under the write lock, and empties none that is there. Prints nothing
// when it made one; when all were there it says so on standard error.
// Returns the exit status: 0, or 1 when a file could not be made (reported
// on standard error).
int RunInit();

}  // namespace zuvok
