// The one order in which what a typed line or a learned text teaches goes
// into the data files.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "store/durable/knowledge_rewrite.h"
#include "store/durable/new_blocks.h"
#include "store/files/data_files_lock.h"

namespace zuvok {

// What the knowledge file takes besides the answers that a rewrite's walk
// inserted: the blocks of the new words at its end, the first key line
// going on from continued (the text of a last line without LF that the
// rewrite left out of its copy; empty for none).
struct KnowledgeChange {
  std::string_view continued;
  std::span<const NewBlock> blocks;
};

// What a store put in the files.
struct LearnedStored {
  bool knowledge = false;  // the knowledge file took the change
  bool entries = false;    // and the dictionary the entries after it
};

// Stores what was learned, in the order that keeps the two files agreeing
// whatever happens: room for the dictionary entries of the new words is
// reserved first, and without it nothing is written (rewrite, where it was
// walked already, is rolled back); then change is asked for the knowledge
// file's part, and may make rewrite for it (nullopt: it cannot be made,
// which it has reported); then the knowledge file takes it, synced, by
// rewrite's commit where there is one, or else by appending the blocks, the
// store recorded in the lock file for the entries; then the dictionary
// takes the entries, synced, and the record ends. A word that the
// dictionary names always has its block. The knowledge file ends closed.
// A failure is reported on standard error.
LearnedStored StoreLearned(const WriteLock& lock, std::span<const std::string_view> entries,
                           std::optional<KnowledgeRewrite>& rewrite,
                           const std::function<std::optional<KnowledgeChange>()>& change);

}  // namespace zuvok
