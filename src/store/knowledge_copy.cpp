// The copy of the knowledge file that a rewrite writes. The runs that stay
// as they are go by the kernel's copy, and only the lines that change, or
// are new, pass through the program. The runs wait to be copied until the
// source has been read through (PutWaiting), which the kernel does fastest,
// unless a changed line comes first or so many wait that memory would grow
// with the file. Once lines have been added or left out, the rest lands at
// another offset within its pages than it stands in the source, which the
// kernel copies slowly; such runs are written from the bytes just read
// instead, where they stand in the read-ahead, handed over before it is
// refilled (and, for a large file, written while the next stretch is read
// into the reader's other buffer).
#include "store/knowledge_copy.h"

namespace zuvok {
namespace {

// The pieces that may wait: a few for each place where an answer goes in a
// conversation's line, and a bound for a batch of a text, which inserts
// and removes lines all over the file.
constexpr size_t kMostWaiting = 4096;

}  // namespace

void KnowledgeCopy::CopyUpTo(uint64_t offset) {
  if (offset <= done_) return;
  const bool shifted = (out_ - done_) % DataFile::kPageSize != 0;
  out_ += offset - done_;
  if (shifted) {
    std::string_view bytes = source_.Buffered(done_, offset);
    if (!bytes.empty()) {
      PutWaiting();
      copy_.PutInPlace(bytes);
      done_ = offset;
      return;
    }
  }
  Wait(offset, {}, false);
}

void KnowledgeCopy::PutLine(std::string_view text) {
  out_ += text.size() + 1;
  Wait(done_, text, true);
}

void KnowledgeCopy::Replace(const Line& line) {
  Drop(line);
  PutWaiting();  // the line's text lasts only until the next read
  copy_.Put(line.text);
  copy_.EndLine();
  out_ += line.text.size() + 1;
}

void KnowledgeCopy::Drop(const Line& line) {
  CopyUpTo(line.begin);
  done_ = line.end;
}

void KnowledgeCopy::Wait(uint64_t end, std::string_view text, bool has_text) {
  // A run that follows the last one directly joins it.
  if (!has_text && !waiting_.empty() && !waiting_.back().has_text && waiting_.back().end == done_) {
    waiting_.back().end = end;
  } else {
    if (waiting_.size() >= kMostWaiting) PutWaiting();
    waiting_.push_back({done_, end, text, has_text});
  }
  done_ = end;
}

void KnowledgeCopy::Flush() {
  PutWaiting();
  copy_.Flush();
}

void KnowledgeCopy::PutWaiting() {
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
