// Forgetting a stored answer.
#pragma once

#include <string_view>

#include "store/files/data_files_lock.h"

namespace zuvok {

// Removes every answer line that is exactly "-sentence" from the knowledge
// file, in one rewrite; key lines stay, even over an empty block. Returns
// how many lines were removed (the file is not rewritten for none), or -1
// when it could not be read or rewritten, which is reported on standard
// error. Only the holder of the write lock forgets.
long ForgetAnswer(const WriteLock& lock, std::string_view sentence);

}  // namespace zuvok
