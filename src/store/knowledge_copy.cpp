// Writing a rewritten copy of the knowledge file.
#include "store/knowledge_copy.h"

namespace zuvok {

void KnowledgeCopy::CopyUpTo(uint64_t offset) {
  if (offset <= done_) return;
  copy_.CopyFrom(source_, done_, offset);
  done_ = offset;
}

void KnowledgeCopy::Replace(const Line& line) {
  Drop(line);
  PutLine(line.text);
}

void KnowledgeCopy::Drop(const Line& line) {
  CopyUpTo(line.begin);
  done_ = line.end;
}

void KnowledgeCopy::PutLine(std::string_view first, std::string_view second) {
  copy_.Put(first);
  copy_.Put(second);
  copy_.EndLine();
}

}  // namespace zuvok
