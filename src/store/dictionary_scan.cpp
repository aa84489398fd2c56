// Reading the whole dictionary at the speed of its bytes.
#include "store/dictionary_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstring>

#include "common/line_reader.h"
#include "store/word_kind.h"

namespace zuvok {

// The first of the bytes a, b and c in [at, end), or end: 16 bytes at a
// time, for the short stretches up to the end of a word.
const char* FindFirstOf(const char* at, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i as = _mm_set1_epi8(a), bs = _mm_set1_epi8(b), cs = _mm_set1_epi8(c);
  for (; end - at >= 16; at += 16) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(piece, as), _mm_cmpeq_epi8(piece, bs)),
                                       _mm_cmpeq_epi8(piece, cs));
    if (const int places = _mm_movemask_epi8(found))
      return at + std::countr_zero(static_cast<unsigned>(places));
  }
#endif
  while (at < end && *at != a && *at != b && *at != c) ++at;
  return at;
}

namespace {

// The size of each read: small enough that the bytes the kernel has just
// copied are still in the processor's cache when they are framed.
constexpr size_t kScanReadSize = 256 * 1024;

// The kind of the text after a dictionary line's ':', most often one digit.
WordKind KindOf(std::string_view text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  return ParseWordKind(text);
}

// Takes the dictionary's entries into tallies from its bytes as they are
// read, framing the lines in each read: a line that a read cuts, or that
// holds a CR, is gathered in a string of its own.
class DictionaryScan {
 public:
  explicit DictionaryScan(EntrySink& sink) : sink_(sink) {}

  void Take(std::string_view bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
      if (gathered_.empty()) {
        // Most lines: "word:kind" and LF, without a CR, whole in this read.
        const char* colon = FindFirstOf(at, end, ':', '\n', '\r');
        if (colon < end && *colon == '\n') {
          at = colon + 1;  // no ':', no word
          continue;
        }
        if (colon < end && *colon == ':') {
          const char* lf = FindFirstOf(colon + 1, end, '\n', '\r', '\n');
          if (lf < end && *lf == '\n') {
            if (colon > at) Add({{at, colon}, KindOf({colon + 1, lf})});
            at = lf + 1;
            continue;
          }
        }
      }
      // A line with a CR, or that this read cuts.
      const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      AppendWithoutCR(gathered_, at, lf ? lf : end);
      if (!lf) break;
      TakeGathered();
      at = lf + 1;
    }
    // The entries' words are bytes of this read.
    TakeEntries();
  }
  // At the end of the file: its last line when no LF ends it.
  void Finish(std::string* open_end) {
    if (open_end) *open_end = gathered_;
    if (!gathered_.empty()) TakeGathered();
  }

 private:
  void Add(const DictionaryEntry& entry) {
    entries_[taken_++] = entry;
    if (taken_ == kAtOnce) TakeEntries();
  }
  void TakeGathered() {
    TakeEntries();
    const DictionaryEntry entry = EntryOfLine(gathered_);
    if (!entry.word.empty()) sink_.TakeEntries({{entry}});
    gathered_.clear();
  }
  void TakeEntries() {
    sink_.TakeEntries(std::span(entries_.data(), taken_));
    taken_ = 0;
  }

  EntrySink& sink_;
  std::string gathered_;  // the start of a line that a read cut, CRs left out
  // Entries not yet in the table, taken a batch at a time.
  static constexpr size_t kAtOnce = 64;
  std::array<DictionaryEntry, kAtOnce> entries_;
  size_t taken_ = 0;
};

}  // namespace

uint64_t ScanDictionary(DataFile& file, EntrySink& sink, std::string* open_end) {
  DictionaryScan scan(sink);
  uint64_t bytes = 0;
  for (;;) {
    const std::string_view block = file.ReadBlock(kScanReadSize);
    if (block.empty()) break;
    bytes += block.size();
    scan.Take(block);
  }
  scan.Finish(open_end);
  return bytes;
}

}  // namespace zuvok
