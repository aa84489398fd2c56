// Reading the lines of a data file at any offset.
#include "store/lines_at.h"

#include <algorithm>
#include <cstring>

namespace zuvok {
namespace {

// The first read after a place: most answers are short, and one line or
// two is usually all that a scan reads there.
constexpr size_t kFirstRead = 16 * 1024;

}  // namespace

bool LinesAt::ReadFrom(uint64_t offset, size_t keep) {
  // Keeps the last keep bytes held (the start of the line being framed)
  // and adds as many again as it holds, at least kFirstRead.
  if (keep == 0 || offset != bytes_begin_ + bytes_.size()) {
    bytes_.clear();
    bytes_begin_ = offset;
  }
  const uint64_t from = bytes_begin_ + bytes_.size();
  if (from >= end_) return false;
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(std::max(kFirstRead, bytes_.size()), end_ - from));
  const size_t held = bytes_.size();
  bytes_.resize(held + want);
  const size_t got = file_.ReadAt(from, bytes_.data() + held, want);
  bytes_.resize(held + got);
  return got > 0;
}

const Line& LinesAt::LineAt(uint64_t offset) {
  line_ = Line{};
  line_.begin = offset;
  if (offset < bytes_begin_ || offset > bytes_begin_ + bytes_.size()) ReadFrom(offset, 0);
  size_t at = static_cast<size_t>(offset - bytes_begin_);
  const void* lf = nullptr;
  for (size_t searched = at;;) {
    lf = std::memchr(bytes_.data() + searched, '\n', bytes_.size() - searched);
    if (lf) break;
    searched = bytes_.size();
    // The line goes on past the bytes held: they are read on from the
    // line's start, which moves to the front.
    if (at > 0) {
      bytes_.erase(0, at);
      bytes_begin_ += at;
      searched -= at;
      at = 0;
    }
    if (!ReadFrom(bytes_begin_ + bytes_.size(), bytes_.size())) break;
  }
  const size_t stop = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes_.data()) : bytes_.size();
  std::string_view text(bytes_.data() + at, stop - at);
  line_.terminated = lf != nullptr;
  line_.end = bytes_begin_ + stop + (lf ? 1 : 0);
  if (text.find('\r') != std::string_view::npos) {
    line_.has_cr = true;
    text_.assign(text);
    std::erase(text_, '\r');
    text = text_;
  }
  line_.text = text;
  return line_;
}

}  // namespace zuvok
