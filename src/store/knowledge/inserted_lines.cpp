// The lines placed in the knowledge file and not yet written.
#include "store/knowledge/inserted_lines.h"

#include <algorithm>
#include <iterator>

namespace zuvok {
namespace {

// The most lines a chunk holds, unless one place has more: an insert moves
// no more numbers than that. A split leaves each half's arrays without
// spare room, so that they grow again from what they hold.
constexpr size_t kChunkLines = 512;

}  // namespace

InsertedLines::Place InsertedLines::const_iterator::operator*() const {
  const Chunk& chunk = owner_->chunks_[chunk_];
  const uint32_t begin = at_ == 0 ? 0 : chunk.ends[at_ - 1];
  return {chunk.offsets[at_],
          Lines(owner_->texts_.data(), std::span(chunk.lines).subspan(begin, chunk.ends[at_] - begin))};
}

InsertedLines::const_iterator& InsertedLines::const_iterator::operator++() {
  if (++at_ == owner_->chunks_[chunk_].offsets.size()) {
    ++chunk_;
    at_ = 0;
  }
  return *this;
}

InsertedLines::InsertedLines(
    std::initializer_list<std::pair<uint64_t, std::vector<std::string_view>>> places) {
  for (const auto& [offset, lines] : places) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) PlaceFirst(offset, *line);
  }
}

InsertedLines::const_iterator InsertedLines::lower_bound(uint64_t offset) const {
  if (chunks_.empty()) return end();
  size_t chunk = ChunkFor(offset);
  const std::vector<uint64_t>& offsets = chunks_[chunk].offsets;
  const size_t at = std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin();
  if (at == offsets.size()) return {*this, chunk + 1, 0};
  return {*this, chunk, at};
}

size_t InsertedLines::ChunkFor(uint64_t offset) const {
  auto after =
      std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                       [](uint64_t value, const Chunk& chunk) { return value < chunk.offsets.front(); });
  return after == chunks_.begin() ? 0 : static_cast<size_t>(std::prev(after) - chunks_.begin());
}

void InsertedLines::PlaceFirst(uint64_t offset, std::string_view line) {
  if (chunks_.empty()) chunks_.emplace_back();
  size_t chunk = chunks_.front().offsets.empty() ? 0 : ChunkFor(offset);
  if (chunks_[chunk].lines.size() >= kChunkLines && chunks_[chunk].offsets.size() > 1) {
    Split(chunk);
    if (offset >= chunks_[chunk + 1].offsets.front()) ++chunk;
  }
  Chunk& into = chunks_[chunk];
  const auto place = std::lower_bound(into.offsets.begin(), into.offsets.end(), offset);
  const auto at = static_cast<size_t>(place - into.offsets.begin());
  const uint32_t first = at == 0 ? 0 : into.ends[at - 1];
  if (place == into.offsets.end() || *place != offset) {
    into.offsets.insert(place, offset);
    into.ends.insert(into.ends.begin() + static_cast<std::ptrdiff_t>(at), first);
    ++places_;
  }
  // The lines of a learning's line are placed one after another.
  if (texts_.empty() || texts_.back().data() != line.data() || texts_.back().size() != line.size()) {
    texts_.push_back(line);
  }
  into.lines.insert(into.lines.begin() + first, static_cast<uint32_t>(texts_.size() - 1));
  for (size_t later = at; later < into.ends.size(); ++later) ++into.ends[later];
}

void InsertedLines::Split(size_t chunk) {
  // The later half of the places, with their lines, go to a chunk of their
  // own; a place's lines stay together.
  Chunk& full = chunks_[chunk];
  const size_t half = full.offsets.size() / 2;
  const uint32_t moved = full.ends[half - 1];
  Chunk second;
  second.offsets.assign(full.offsets.begin() + static_cast<std::ptrdiff_t>(half), full.offsets.end());
  second.ends.reserve(second.offsets.size());
  for (size_t at = half; at < full.ends.size(); ++at) second.ends.push_back(full.ends[at] - moved);
  second.lines.assign(full.lines.begin() + moved, full.lines.end());
  full.offsets.resize(half);
  full.offsets.shrink_to_fit();
  full.ends.resize(half);
  full.ends.shrink_to_fit();
  full.lines.resize(moved);
  full.lines.shrink_to_fit();
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(second));
}

}  // namespace zuvok
