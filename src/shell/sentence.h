// Learning from and answering one line the user typed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "store/learning/line_learning.h"

namespace zuvok {

struct FileIndexes;

// Cuts line at every blank and, for each piece of 3 bytes or more in turn,
// looks up its kind: a new word (below 1) is added to the dictionary with a
// block holding the line; an answerable word (1 to 3) gets a reply and the
// line stored under it; an ignored word (4 and above) nothing more. The
// files are locked for the line and written once, at its end. In the
// read-only mode the replies are the ones that storing the line would give
// (each word sees the words before it as learned), and no data file is
// written; with tracing on, the dictionary lines read are traced, and no
// insertion is. With indexes (kept by the caller from line to line), a stored
// line's replies come from the lines it points to, printed before the line
// is stored, and the indexes follow what is stored.
void HandleSentence(std::string_view line, LearningMode mode = LearningMode::kStore,
                    FileIndexes* indexes = nullptr);

// Several lines that were typed (or piped) one after the other, handled
// as one at a time would be, each after prompt but the first: the same
// replies, prompts and files. Where the indexes serve them, they are
// learned as one batch and stored in one rewrite: the first line's replies
// come at once, the rest, with the prompts before them, once the batch is
// stored.
void HandleSentences(std::span<const std::string> lines, std::string_view prompt, FileIndexes& indexes);

}  // namespace zuvok
