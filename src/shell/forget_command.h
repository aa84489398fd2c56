// --forget: the removal of a stored answer.
#pragma once

#include <string_view>

namespace zuvok {

// Removes every answer line that is exactly "-sentence" from the knowledge
// file, in one rewrite under the write lock, and says how many: at a
// terminal in words ("2 answers removed", "1 answer removed", "no answer
// removed"), elsewhere as the bare count. Returns the exit status: 0 when
// one was removed, 1 when none was, or the knowledge file could not be
// read or rewritten (reported on standard error, as is a missing file).
int RunForget(std::string_view sentence);

}  // namespace zuvok
