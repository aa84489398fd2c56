// The data files as a learning's later words see them: as if the entries
// and blocks gathered so far were appended already, the first going on
// from a last line that no LF ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/durable/new_blocks.h"
#include "store/knowledge/word_kind.h"

namespace zuvok {

// The entry that the dictionary reads once the entry of a learned word,
// "word:1", is appended to it, going on from continued: the text of a last
// line without LF (empty for none). That is the line's text before its
// first ':' (of word alone, or of continued and word joined) and the kind
// after it. joined holds the line's text where the entry needs it; the
// entry's word may point into word, continued or joined. Where it would
// name a word longer than longest_sought, none that the caller looks for,
// a long continued line is not copied, and the entry names none.
DictionaryEntry AppendedEntryOf(std::string_view continued, std::string_view word, std::string& joined,
                                size_t longest_sought = SIZE_MAX);

// The key line of blocks[block] as PutBlocks puts it: "*word:", the first
// going on from continued.
std::string AppendedKeyLine(std::string_view continued, std::span<const NewBlock> blocks, size_t block);

}  // namespace zuvok
