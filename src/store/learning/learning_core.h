// The learning core that a typed line and a learned text share: the data
// files as the words after the first see them (the entries and blocks
// gathered so far as if appended), the walk of the knowledge file that
// inserts answers, and the one order of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "store/durable/file_set.h"
#include "store/durable/knowledge_rewrite.h"
#include "store/durable/new_blocks.h"
#include "store/files/data_files_lock.h"
#include "store/knowledge/keys.h"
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

// The lines that a walk may pass over, as they can be keys of none of the
// words it inserts answers for: with pass_answers, the answer lines
// (kPassAnswers) and, with a sieve, the lines that it does not want;
// otherwise the lines that hold none of needles (with none, no line).
struct WalkSift {
  bool pass_answers = false;
  const LineSieve* sieve = nullptr;
  std::span<const std::string_view> needles;
};

// The walk's next line, through rewrite or else KnowledgeFile itself.
const Line& NextWalkedLine(KnowledgeRewrite* rewrite, const WalkSift& sift);

// Walks the knowledge file from its first byte: through rewrite where
// there is one (which copies each line, and takes the answers that take
// inserts after the line it was given), or else through KnowledgeFile open
// for reading, which only follows it. take(line, key) is called for each
// line that sift does not pass over, in file order, with the key under
// which answers go after it (LineKey). With continued, a last line without
// LF is not taken: its text goes to *continued and it is left out of the
// copy, as the first new block's key line goes on from it. Returns where
// the walk stopped: the end of the last line taken, or the start of the
// continued one.
template <typename Take>
uint64_t WalkForAnswers(KnowledgeRewrite* rewrite, const WalkSift& sift, std::string* continued,
                        Take&& take) {
  if (!rewrite) KnowledgeFile.Rewind();
  uint64_t stop = 0;
  do {
    const Line& line = NextWalkedLine(rewrite, sift);
    if (continued && !line.terminated) {
      continued->assign(line.text);
      if (rewrite) rewrite->DropLine();
      return line.begin;
    }
    stop = line.end;
    take(line, LineKey(line.text));
  } while (!KnowledgeFile.AtEnd());
  return stop;
}

// What the knowledge file takes besides the answers that a rewrite's walk
// inserted: the blocks of the new words at its end, the first key line
// going on from continued (the text of a last line without LF that the
// rewrite left out of its copy; empty for none). The blocks are the
// caller's, or else owned: the change's own, freed once they are put.
struct KnowledgeChange {
  std::string_view continued;
  std::span<const NewBlock> blocks;
  std::vector<NewBlock> owned;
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
// takes the entries, synced, and the record ends; rewrite, ended, is
// dropped before, so that its buffers are freed. A word that the
// dictionary names always has its block. The knowledge file ends closed.
// A failure is reported on standard error.
LearnedStored StoreLearned(const WriteLock& lock, std::span<const std::string_view> entries,
                           std::optional<KnowledgeRewrite>& rewrite,
                           const std::function<std::optional<KnowledgeChange>()>& change);

}  // namespace zuvok
