// What the data files hold, read without a change.
#include "store/inventory/inventory.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/console.h"
#include "store/durable/file_set.h"
#include "store/inventory/word_tally.h"
#include "store/knowledge/dictionary_scan.h"
#include "store/knowledge/keys.h"

namespace zuvok {
namespace {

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

// Whether file, which was read up to its end, was opened and read without
// an error; reports the error when not.
bool ReadWhole(const DataFile& file) {
  if (file.mode() == DataFile::Mode::kReading && !file.Failed()) return true;
  ReportProblem(file.name(), ErrorText(file.error()));
  return false;
}

// Where four bytes stand in 64 bytes: bit i of each mask for byte i.
struct Masks {
  uint64_t lf = 0, dash = 0, star = 0, cr = 0;
};

inline Masks MasksOf(const char* bytes) {
  Masks masks;
#if defined(__SSE2__)
  auto bits = [](__m128i piece, char byte, int shift) {
    const int places = _mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_set1_epi8(byte)));
    return static_cast<uint64_t>(static_cast<uint16_t>(places)) << shift;
  };
  for (int k = 0; k < 64; k += 16) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    masks.lf |= bits(piece, '\n', k);
    masks.dash |= bits(piece, kAnswerMark, k);
    masks.star |= bits(piece, kKeyMark, k);
    masks.cr |= bits(piece, '\r', k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    const uint64_t bit = uint64_t{1} << k;
    masks.lf |= bytes[k] == '\n' ? bit : 0;
    masks.dash |= bytes[k] == kAnswerMark ? bit : 0;
    masks.star |= bytes[k] == kKeyMark ? bit : 0;
    masks.cr |= bytes[k] == '\r' ? bit : 0;
  }
#endif
  return masks;
}

#if defined(__x86_64__)
// The same with 32 bytes a step, where the processor has AVX2.
[[gnu::target("avx2")]] inline uint64_t PlacesOf(__m256i low, __m256i high, char byte) {
  const __m256i bytes = _mm256_set1_epi8(byte);
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, bytes))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, bytes))))
             << 32;
}

[[gnu::target("avx2")]] inline Masks WideMasksOf(const char* bytes) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  return {PlacesOf(low, high, '\n'), PlacesOf(low, high, kAnswerMark), PlacesOf(low, high, kKeyMark),
          PlacesOf(low, high, '\r')};
}
#endif

// The answer lines that begin in 64 bytes, where the byte before them can
// be read: the places of kAnswerMark right after an LF. -1 when the bytes
// hold a kKeyMark or a CR, which need a closer look.
inline int QuickCountOf(const char* bytes) {
#if defined(__SSE2__)
  const __m128i lfs = _mm_set1_epi8('\n'), dashes = _mm_set1_epi8(kAnswerMark);
  const __m128i stars = _mm_set1_epi8(kKeyMark), crs = _mm_set1_epi8('\r');
  __m128i closer = _mm_setzero_si128();
  uint64_t starting = 0;
  for (int k = 0; k < 64; k += 16) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k - 1));
    closer = _mm_or_si128(closer, _mm_or_si128(_mm_cmpeq_epi8(piece, stars), _mm_cmpeq_epi8(piece, crs)));
    const __m128i answers = _mm_and_si128(_mm_cmpeq_epi8(piece, dashes), _mm_cmpeq_epi8(before, lfs));
    starting |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(answers))) << k;
  }
  if (_mm_movemask_epi8(closer) != 0) return -1;
  int count = 0;
  for (; starting != 0; starting &= starting - 1) ++count;  // mostly none or one
  return count;
#else
  int count = 0;
  for (int k = 0; k < 64; ++k) {
    if (bytes[k] == kKeyMark || bytes[k] == '\r') return -1;
    count += bytes[k] == kAnswerMark && bytes[k - 1] == '\n';
  }
  return count;
#endif
}

#if defined(__x86_64__)
[[gnu::target("avx2,popcnt")]] inline int WideQuickCountOf(const char* bytes) {
  const __m256i lfs = _mm256_set1_epi8('\n'), dashes = _mm256_set1_epi8(kAnswerMark);
  const __m256i stars = _mm256_set1_epi8(kKeyMark), crs = _mm256_set1_epi8('\r');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const __m256i closer =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(low, stars), _mm256_cmpeq_epi8(low, crs)),
                      _mm256_or_si256(_mm256_cmpeq_epi8(high, stars), _mm256_cmpeq_epi8(high, crs)));
  if (!_mm256_testz_si256(closer, closer)) return -1;
  const __m256i low_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 1));
  const __m256i high_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 31));
  const __m256i low_answers =
      _mm256_and_si256(_mm256_cmpeq_epi8(low, dashes), _mm256_cmpeq_epi8(low_before, lfs));
  const __m256i high_answers =
      _mm256_and_si256(_mm256_cmpeq_epi8(high, dashes), _mm256_cmpeq_epi8(high_before, lfs));
  return std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(low_answers))) +
         std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(high_answers)));
}
#endif

// Where the scan of the knowledge file stands between two calls.
struct LineState {
  uint64_t answer_lines = 0;
  bool line_start = true;  // nothing but CRs, if anything, read of this line
  bool plain = false;      // the line is neither an answer nor a key line so far
};

// Counts the answer lines in [at, end) up to the '*' of a key line, and
// returns where its word begins, or end; the bytes from begin on can be
// read. 64 bytes at a time, most are only counted; where they hold a '*'
// or a CR, the places of LF, '-', '*' and CR tell the lines that begin
// there and which of them are answer lines, and the line of a '*' is
// looked at. The line where a stretch of counted bytes ends is found only
// when it matters.
template <Masks (*kMasksOf)(const char*), int (*kQuickCountOf)(const char*)>
const char* PassLines(LineState& state, const char* begin, const char* at, const char* end, bool& key) {
  // Kept apart from state, which the compiler could not tell from the bytes.
  uint64_t answer_lines = state.answer_lines;
  bool line_start = state.line_start, plain = state.plain;
  const char* known = at;  // line_start and plain are those of this place
  // Makes line_start and plain those of at, from known on: only counted
  // bytes, without a '*' or a CR, lie between them.
  auto settle = [&] {
    if (at == known) return;
    const void* lf = ::memrchr(known, '\n', static_cast<size_t>(at - known));
    const char* line = lf ? static_cast<const char*>(lf) + 1 : line_start ? known : nullptr;
    if (line == at) {
      line_start = true;
    } else if (line) {
      line_start = false;
      plain = *line != kAnswerMark;
    }
    known = at;
  };
  while (at < end) {
    const size_t size = std::min<size_t>(64, static_cast<size_t>(end - at));
    // The byte before at tells whether a line begins at at, unless a CR
    // stands between.
    if (size == 64 && at > begin && (at != known || line_start == (at[-1] == '\n'))) {
      const int answers = kQuickCountOf(at);
      if (answers >= 0) {
        answer_lines += static_cast<uint64_t>(answers);
        at += 64;
        continue;
      }
    }
    settle();
    Masks masks;
    if (size == 64) {
      masks = kMasksOf(at);
    } else {
      // Zeros after the bytes are none of the four.
      char last[64] = {};
      std::memcpy(last, at, size);
      masks = kMasksOf(last);
    }
    const uint64_t starts = (masks.lf << 1 | uint64_t{line_start}) & (~uint64_t{0} >> (64 - size));
    const uint64_t events = masks.star | (starts & masks.cr);
    if (events == 0) {
      answer_lines += static_cast<uint64_t>(std::popcount(starts & masks.dash));
      if (starts != 0) plain = (masks.dash >> (63 - std::countl_zero(starts)) & 1) == 0;
      line_start = (masks.lf >> (size - 1) & 1) != 0;
      known = at += size;
      continue;
    }
    // The lines before the first event are counted, then the line that
    // holds it is looked at.
    const int event = std::countr_zero(events);
    const uint64_t before = (uint64_t{1} << event) - 1;
    answer_lines += static_cast<uint64_t>(std::popcount(starts & masks.dash & before));
    const uint64_t begun = starts & (before << 1 | 1);
    if (begun != 0) {
      const int first = 63 - std::countl_zero(begun);
      plain = first == event || (masks.dash >> first & 1) == 0;
    }
    known = at += event + 1;
    if (starts >> event & masks.cr >> event & 1) {
      line_start = true;  // the line's first byte is still to come
      continue;
    }
    line_start = false;
    if (plain) {
      key = true;
      plain = false;
      break;
    }
  }
  settle();
  state = {answer_lines, line_start, plain};
  return at;
}

// Each with all it calls in its body.
[[gnu::flatten]] const char* PassLinesNarrow(LineState& state, const char* begin, const char* at,
                                             const char* end, bool& key) {
  return PassLines<MasksOf, QuickCountOf>(state, begin, at, end, key);
}

#if defined(__x86_64__)
[[gnu::flatten, gnu::target("avx2,popcnt")]] const char* PassLinesWide(LineState& state, const char* begin,
                                                                       const char* at, const char* end,
                                                                       bool& key) {
  return PassLines<WideMasksOf, WideQuickCountOf>(state, begin, at, end, key);
}
#endif

// Counts the knowledge file's key lines and answer lines, and the answers
// of each word, from its bytes as they are read, without framing a line.
// Only a key line's word is gathered, and only when a read cuts it or it
// holds a CR. It classifies the bytes itself, where every other reader
// asks the line reader and keys, because that is measured to pay: over
// the 100 MiB knowledge file of bench row W10, the count took 20 ms
// (median 22) so, and 31 ms (median 34) on the line reader's pass over
// answer lines with a count of the lines it passed over, IsAnswerLine and
// KeyLineWord for the rest, in the same run. Its lines are those of the
// rules all the same: answer lines as IsAnswerLine, key lines and their
// words as KeyLineWord; the table test of CountDataFiles, the knowledge
// count fuzzer and the --stats fuzzer against the byte-at-a-time reference
// hold it to them.
class KnowledgeCount {
 public:
  explicit KnowledgeCount(WordTallies& tallies) : tallies_(tallies) {}

  void Take(std::string_view bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
      if (in_word_) {
        at = ReadWord(at, end);
        continue;
      }
      bool key = false;
#if defined(__x86_64__)
      at = wide_ ? PassLinesWide(state_, bytes.data(), at, end, key)
                 : PassLinesNarrow(state_, bytes.data(), at, end, key);
#else
      at = PassLinesNarrow(state_, bytes.data(), at, end, key);
#endif
      if (key) {
        ++key_lines_;
        EndBlock();
        in_word_ = true;
        word_.clear();
      }
    }
  }
  // At the end of the file.
  void Finish() { EndBlock(); }

  uint64_t key_lines() const { return key_lines_; }
  uint64_t answer_lines() const { return state_.answer_lines; }

 private:
  // Reads a key line's word up to its ':', or passes over its line when
  // no ':' comes first; returns where it stopped.
  const char* ReadWord(const char* at, const char* end);
  void EndBlock() {
    if (block_) tallies_.AddAnswers(place_, state_.answer_lines - block_start_);
    block_ = false;
  }

  WordTallies& tallies_;
#if defined(__x86_64__)
  const bool wide_ = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
  LineState state_;
  uint64_t key_lines_ = 0;
  bool in_word_ = false;  // in a key line's word
  std::string word_;      // the part of the word read before a CR or a read's end
  bool block_ = false;    // below a key line that names a word
  WordTallies::Place place_ = 0;
  uint64_t block_start_ = 0;  // answer_lines at the block's key line
};

const char* KnowledgeCount::ReadWord(const char* at, const char* end) {
  for (;;) {
    const char* stop = FindFirstOf(at, end, kWordEnd, '\n', '\r');
    if (stop == end) {
      word_.append(at, end);
      return end;
    }
    if (*stop == '\r') {
      word_.append(at, stop);
      at = stop + 1;
      continue;
    }
    in_word_ = false;
    if (*stop == '\n') {
      state_.line_start = true;  // a key line that names no word
      return stop + 1;
    }
    std::string_view word(at, static_cast<size_t>(stop - at));
    if (!word_.empty()) word = word_.append(word);
    if (!word.empty()) {
      place_ = tallies_.Of(word);
      block_ = true;
      block_start_ = state_.answer_lines;
    }
    return stop + 1;
  }
}

void CountWords(const WordTallies& tallies, DataFilesCount& count) {
  // The most answered first, then in the byte order of the words.
  auto before = [](const WordAnswerCount& a, const WordAnswerCount& b) {
    return a.answers != b.answers ? a.answers > b.answers : a.word < b.word;
  };
  std::vector<WordAnswerCount>& most = count.most_answered;  // kept sorted
  tallies.ForEach([&](std::string_view word, const Tally& tally) {
    switch (tally.group.value_or(KindGroup::kNew)) {
      case KindGroup::kNew:
        count.new_words += tally.group.has_value();
        break;
      case KindGroup::kAnswered:
        ++count.answered_words;
        break;
      case KindGroup::kIgnored:
        ++count.ignored_words;
        break;
    }
    if (tally.answers == 0) return;
    if (most.size() == kMostAnsweredWords &&
        (tally.answers < most.back().answers ||
         (tally.answers == most.back().answers && word >= most.back().word))) {
      return;
    }
    WordAnswerCount entry{std::string(word), tally.answers};
    most.insert(std::upper_bound(most.begin(), most.end(), entry, before), std::move(entry));
    if (most.size() > kMostAnsweredWords) most.pop_back();
  });
}

// Reads file, open for reading, from its first byte to its last into
// counter; returns how many bytes it holds.
template <typename Counter>
uint64_t ReadInto(DataFile& file, Counter& counter) {
  uint64_t bytes = 0;
  for (;;) {
    const std::string_view block = file.reading().ReadBlock(kCountReadSize);
    if (block.empty()) break;
    bytes += block.size();
    counter.Take(block);
  }
  counter.Finish();
  return bytes;
}

}  // namespace

bool CountDataFiles(DataFilesCount& count) {
  count = {};
  WordTallies tallies;
  DictionaryFile.OpenForReading();
  // A dictionary line is rarely shorter than a short word, ':', a kind and
  // LF, and never holds fewer bytes than its word.
  tallies.Reserve(DictionaryFile.identity().size / 12, DictionaryFile.identity().size);
  count.dictionary_bytes = ScanDictionary(DictionaryFile, tallies);
  const bool dictionary_read = ReadWhole(DictionaryFile);
  DictionaryFile.Shut();
  if (!dictionary_read) return false;

  KnowledgeCount knowledge(tallies);
  KnowledgeFile.OpenForReading();
  count.knowledge_bytes = ReadInto(KnowledgeFile, knowledge);
  const bool knowledge_read = ReadWhole(KnowledgeFile);
  KnowledgeFile.Shut();
  if (!knowledge_read) return false;
  count.key_lines = knowledge.key_lines();
  count.answer_lines = knowledge.answer_lines();

  CountWords(tallies, count);
  return true;
}

std::optional<WordKind> DictionaryKindOf(std::string_view word, bool& read) {
  const DictionaryFilter filter = MayBeNamed(word) ? DictionaryFilter({&word, 1}) : DictionaryFilter();
  std::optional<WordKind> kind;
  DictionaryFile.OpenForReading();
  ScanDictionary(DictionaryFile, filter, [&](const Line&, const DictionaryEntry& entry) {
    if (!entry.word.empty() && entry.word == word) kind = entry.kind;
  });
  read = ReadWhole(DictionaryFile);
  DictionaryFile.Shut();
  return read ? kind : std::nullopt;
}

bool ReadAnswersOf(std::string_view word, const std::function<void(std::string_view)>& take) {
  const bool findable = MayBeNamed(word);
  bool in_block = false;  // below a key line naming the word
  KnowledgeFile.OpenForReading();
  do {
    // Outside the word's blocks, only a line that holds the word matters.
    const Line& line = KnowledgeFile.ReadLine(in_block || !findable ? std::string_view() : word);
    if (IsAnswerLine(line.text)) {
      if (in_block) take(line.text.substr(1));
    } else if (const std::optional<std::string_view> named = KeyLineWord(line.text)) {
      in_block = findable && *named == word;
    }
  } while (!KnowledgeFile.AtEnd());
  const bool read = ReadWhole(KnowledgeFile);
  KnowledgeFile.Shut();
  return read;
}

}  // namespace zuvok
