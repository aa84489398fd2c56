// Writing a rewritten copy of the knowledge file.
#include "store/knowledge_copy.h"

namespace zuvok {

void KnowledgeCopy::CopyUpTo(uint64_t offset) {
  if (offset <= done_) return;
  waiting_.push_back({done_, offset, {}, false});
  done_ = offset;
}

void KnowledgeCopy::PutLine(std::string_view text) { waiting_.push_back({done_, done_, text, true}); }

void KnowledgeCopy::Replace(const Line& line) {
  Drop(line);
  Flush();  // the line's text lasts only until the next read
  copy_.Put(line.text);
  copy_.EndLine();
}

void KnowledgeCopy::Drop(const Line& line) {
  CopyUpTo(line.begin);
  done_ = line.end;
}

void KnowledgeCopy::Flush() {
  for (const Piece& piece : waiting_) {
    copy_.CopyFrom(source_, piece.begin, piece.end);
    if (piece.has_text) {
      copy_.Put(piece.text);
      copy_.EndLine();
    }
  }
  waiting_.clear();
}

}  // namespace zuvok
