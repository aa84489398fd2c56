// The walk of the knowledge file that inserts answers, for a typed line and
// for a learned text alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "store/durable/file_set.h"
#include "store/durable/knowledge_rewrite.h"
#include "store/knowledge/keys.h"

namespace zuvok {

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

}  // namespace zuvok
