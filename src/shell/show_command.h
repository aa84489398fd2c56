// --show WORD: what is stored for one word.
#pragma once

#include <string_view>

namespace zuvok {

// Prints a line with word's kind in the dictionary and the number of its
// answers, then each answer stored for it (see store/inventory/inventory.h), one a
// line, exactly as it stands after its '-' in the knowledge file: within a
// block the newest first, blocks in the order of the file. Each file is
// read once, under the read lock, and neither is written. Returns the
// exit status: 0 when the word has an answer, 1 when it has none or a file
// is missing or cannot be read (reported on standard error).
int RunShow(std::string_view word);

}  // namespace zuvok
