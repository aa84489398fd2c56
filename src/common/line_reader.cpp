// Buffered reading of lines from a descriptor.
#include "common/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace zuvok {
namespace {

// Appends the bytes to text, leaving out every CR: the line rule that drops
// a CR wherever it stands.
void AppendWithoutCR(std::string& text, const char* at, const char* end) {
  while (at < end) {
    const void* cr = std::memchr(at, '\r', static_cast<size_t>(end - at));
    const char* stop = cr ? static_cast<const char*>(cr) : end;
    text.append(at, static_cast<size_t>(stop - at));
    at = stop + 1;
  }
}

}  // namespace

void LineReader::Start(int fd, char* buffer, size_t capacity, size_t carry) {
  assert(capacity > carry);
  fd_ = fd;
  buffer_ = buffer;
  capacity_ = capacity;
  carry_ = carry;
  begin_ = end_ = carry;
  end_offset_ = 0;
  ended_ = fd < 0;
  error_ = 0;
  cr_at_ = needle_at_ = kUnknown;
  needle_ = {};
}

void LineReader::Stop() {
  fd_ = -1;
  begin_ = end_ = carry_;
  ended_ = true;
}

bool LineReader::ReadMore() {
  if (ended_) return false;
  // The unread bytes, the start of a line that this read continues, move
  // to just in front of the read. Reads stay page-aligned in the buffer,
  // which the kernel fills several times faster than an unaligned one.
  size_t keep = end_ - begin_;
  assert(keep <= carry_);
  std::memmove(buffer_ + carry_ - keep, buffer_ + begin_, keep);
  begin_ = carry_ - keep;
  end_ = carry_;
  cr_at_ = needle_at_ = kUnknown;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_ + carry_, capacity_ - carry_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      end_offset_ += static_cast<uint64_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // The end of the input, or an error, which counts as the end: nothing
    // more is read from this descriptor until it is started again.
    if (n < 0) error_ = errno;
    ended_ = true;
    return false;
  }
}

bool LineReader::AtEnd() { return begin_ == end_ && !ReadMore(); }

int LineReader::NextByte() {
  if (AtEnd()) return kEndOfInput;
  return static_cast<unsigned char>(buffer_[begin_++]);
}

size_t LineReader::NextCR(size_t from) {
  if (cr_at_ == kUnknown || cr_at_ < from) {
    const void* cr = std::memchr(buffer_ + from, '\r', end_ - from);
    cr_at_ = cr ? static_cast<size_t>(static_cast<const char*>(cr) - buffer_) : end_;
  }
  return cr_at_;
}

size_t LineReader::NextNeedle(size_t from, std::string_view needle) {
  if (needle.data() != needle_.data() || needle.size() != needle_.size()) {
    needle_ = needle;
    needle_at_ = kUnknown;
  }
  if (needle_at_ == kUnknown || needle_at_ < from) {
    const void* hit = ::memmem(buffer_ + from, end_ - from, needle.data(), needle.size());
    needle_at_ = hit ? static_cast<size_t>(static_cast<const char*>(hit) - buffer_) : end_;
  }
  return needle_at_;
}

void LineReader::SkipToCandidate(std::string_view needle) {
  const char* from = buffer_ + begin_;
  size_t hit = std::min(NextCR(begin_), NextNeedle(begin_, needle));
  if (hit == end_) {
    // No candidate in the window: pass over its whole lines but the last,
    // which may be the last line of the input.
    const void* last_lf = ::memrchr(from, '\n', end_ - begin_);
    if (!last_lf) return;
    size_t before_last = static_cast<size_t>(static_cast<const char*>(last_lf) - from);
    const void* lf = ::memrchr(from, '\n', before_last);
    if (lf) begin_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_) + 1;
    return;
  }
  const void* lf = ::memrchr(from, '\n', hit - begin_);
  if (lf) begin_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_) + 1;
}

const Line& LineReader::Frame(size_t line_end, bool terminated) {
  if (line_.has_cr || !gathered_.empty()) {
    AppendWithoutCR(gathered_, buffer_ + begin_, buffer_ + line_end);
    line_.text = gathered_;
  } else {
    line_.text = std::string_view(buffer_ + begin_, line_end - begin_);
  }
  begin_ = terminated ? line_end + 1 : line_end;
  line_.end = Offset();
  line_.terminated = terminated;
  return line_;
}

const Line& LineReader::ReadLine(std::string_view needle) {
  gathered_.clear();
  line_ = Line{};
  bool gathering = false;  // the line is longer than the carry: it goes to gathered_
  for (;;) {
    if (begin_ == end_ && !ReadMore()) break;
    if (!gathering) {
      if (!needle.empty()) SkipToCandidate(needle);
      line_.begin = Offset();
    }
    const void* lf = std::memchr(buffer_ + begin_, '\n', end_ - begin_);
    size_t stop = lf ? static_cast<size_t>(static_cast<const char*>(lf) - buffer_) : end_;
    line_.has_cr = line_.has_cr || NextCR(begin_) < stop;
    if (lf) return Frame(stop, true);
    if (!gathering && end_ - begin_ <= carry_) {
      // The next read keeps the line's start in front of what it reads.
      if (ReadMore()) continue;
      return Frame(end_, false);
    }
    gathering = true;
    AppendWithoutCR(gathered_, buffer_ + begin_, buffer_ + end_);
    begin_ = end_;
  }
  // The input ended: what was gathered is a last line without LF, or, for
  // a read at the end, the empty line.
  if (!gathering) line_.begin = Offset();
  line_.text = gathered_;
  line_.end = Offset();
  return line_;
}

}  // namespace zuvok
