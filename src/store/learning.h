// Storing what users say in the knowledge file.
#pragma once

#include <string_view>

namespace zuvok {

// The key of a knowledge line as the copy sees it: for a line holding a '*'
// anywhere, the bytes from its second byte up to its first ':' (empty
// without a ':' or when that ':' is the first or second byte); for any
// other line, the whole line.
std::string_view LineKey(std::string_view line);

// Appends "*word:" and "-sentence" to the knowledge file and closes it, so
// both lines are there when it returns. A missing knowledge file is not
// created: the block is dropped, silently.
void AppendKnowledgeBlock(std::string_view word, std::string_view sentence);

// Rewrites the knowledge file through "zaloz.dat" with "-sentence" inserted
// after every line whose key equals word, line ends made single LFs, and
// puts the copy in place (RotateKnowledgeFiles). With tracing on, prints
// "Do knowledge base som napisal <sentence> ku <word>" for each insertion.
void InsertAnswer(std::string_view sentence, std::string_view word);

}  // namespace zuvok
