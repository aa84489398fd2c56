// Reading the lines of a data file at any offset.
#include "store/knowledge/lines_at.h"

namespace zuvok {
namespace {

// Each read after a place: most answers are short, and one line or two is
// usually all that a scan reads there. A longer line is gathered apart.
constexpr size_t kRead = 4 * 1024;
constexpr size_t kCarry = 16 * 1024;

}  // namespace

LinesAt::LinesAt(const DataFile& file, uint64_t end)
    : file_(file), end_(end), buffer_(std::make_unique_for_overwrite<char[]>(kCarry + kRead)) {}

size_t LinesAt::ReadAt(uint64_t offset, char* into, size_t size) const {
  return file_.reading().ReadAt(offset, into, size);
}

const Line& LinesAt::LineAt(uint64_t offset) {
  if (!started_ || !reader_.MoveTo(offset)) {
    reader_.StartAt(*this, offset, end_, buffer_.get(), kCarry + kRead, kCarry);
    started_ = true;
  }
  return reader_.ReadLine();
}

}  // namespace zuvok
