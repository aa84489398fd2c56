// The blocks that a line or a batch of lines adds at the end of the
// knowledge file, and the two ways of putting them there.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "store/files/data_file.h"
#include "store/files/data_files_lock.h"

namespace zuvok {

// The block of a new word: its key line "*word:" and its answer lines
// ("-sentence"), in file order. The views must outlive the block.
struct NewBlock {
  std::string_view word;
  std::vector<std::string_view> answers;
};

// Puts the blocks into file, each line with an LF. The first key line goes
// on from continued: the text of a last line without LF that the blocks
// continue (empty for none), which a rewrite has left out of its copy.
void PutBlocks(DataFile& file, std::string_view continued, std::span<const NewBlock> blocks);

// Appends the blocks to the knowledge file, where a last line without LF
// goes on in the first key line: in one write when they fit one, or else by
// a rewrite (the file's bytes as they are, then the blocks), so that a kill
// never leaves a part of them. Returns whether they were stored; a failure
// is reported on standard error. words are the new words whose dictionary
// entries the caller appends (AddWords) after the blocks: the store is
// recorded (RecordAppends) so that a crash leaves it whole or absent in both
// files. Only the holder of the write lock appends.
bool AppendBlocks(const WriteLock& lock, std::span<const NewBlock> blocks,
                  std::span<const std::string_view> words);

}  // namespace zuvok
