// Standard input and output of the conversation.
#pragma once

#include <string>
#include <string_view>

namespace zuvok {

// Writes the bytes to standard output at once, whatever it is (terminal,
// pipe or file). A write error is ignored: the bytes are lost and the
// dialogue goes on; a closed pipe ends the process by SIGPIPE.
void WriteOut(std::string_view text);

// Writes the bytes and one LF, pushed out together, as WriteOut does.
void WriteOutLine(std::string_view text);

// Reads the next line of standard input into line (the line rules of the
// data files: LF ends it, every CR is dropped). Returns false, with line
// empty, when the input had ended before any byte of a line arrived; from
// then on every call returns false at once. A read error counts as the end.
bool ReadConsoleLine(std::string& line);

}  // namespace zuvok
