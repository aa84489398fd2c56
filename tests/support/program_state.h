// Putting the program's process-wide state back between tests.
#pragma once

namespace zuvok::testing {

// Puts the process-wide state back as the program starts with it: tracing
// off, the data-file handles closed and bound to their names, the random
// state at 0, the kernel's copy in use, and no
// output error or problem reported yet.
void ResetProgramState();

}  // namespace zuvok::testing
