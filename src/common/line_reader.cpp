// Buffered reading of lines from a descriptor.
#include "common/line_reader.h"

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace zuvok {

void AppendWithoutCR(std::string& text, const char* at, const char* end) {
  while (at < end) {
    const void* cr = std::memchr(at, '\r', static_cast<size_t>(end - at));
    const char* stop = cr ? static_cast<const char*>(cr) : end;
    text.append(at, static_cast<size_t>(stop - at));
    at = stop + 1;
  }
}

namespace {

// How common each byte is in the text of the data files, commonest first:
// Slovak words, written with their diacritics in UTF-8 or without them,
// capitals, digits and the marks of the files' lines. Bytes missing here are
// the rarest.
constexpr char kCommonestFirst[] =
    " aoeinstvrlkdmpuzyhjcb-.,:\xc3\xc5\xc4\xa1\xad\xbd\xa9\xbe\xba\x8d"
    "gfPSNVKTAJMOBDZRLHCEIU0123456789\xa5\xb4\x88\xa4\x8f*?!\"'()YGFWwxXqQ";

// The rarity of each byte value: its place in kCommonestFirst, or the
// highest.
constexpr std::array<uint8_t, 256> RarityOfBytes() {
  std::array<uint8_t, 256> rarity{};
  rarity.fill(UINT8_MAX);
  for (size_t i = 0; i + 1 < sizeof kCommonestFirst; ++i) {
    const auto byte = static_cast<unsigned char>(kCommonestFirst[i]);
    if (rarity[byte] != UINT8_MAX) throw "a byte listed twice";  // fails the build
    rarity[byte] = static_cast<uint8_t>(i);
  }
  return rarity;
}
constexpr std::array<uint8_t, 256> kRarity = RarityOfBytes();

// The offsets in a needle of the bytes that its search sifts for, rarest
// first; the last two are the same where two bytes are enough.
using RareBytes = std::array<size_t, 3>;

// The first place of needle in bytes, or nullptr, as FindNeedle, sifting by
// the first kSifted of rare.
template <size_t kSifted>
const char* SiftForNeedle(const char* bytes, size_t size, std::string_view needle, const RareBytes& rare) {
  const size_t length = needle.size();
  if (length > size) return nullptr;
  const size_t places = size - length + 1;  // where the needle may begin
  size_t at = 0;
#if defined(__SSE2__)
  __m128i wanted[kSifted];
  const char* from[kSifted];
  for (size_t i = 0; i < kSifted; ++i) {
    wanted[i] = _mm_set1_epi8(needle[rare[i]]);
    from[i] = bytes + rare[i];
  }
  for (; at + 64 <= places; at += 64) {
    uint64_t sifted = 0;
    for (size_t k = at; k < at + 64; k += 16) {
      __m128i all = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from[0] + k)), wanted[0]);
      for (size_t i = 1; i < kSifted; ++i) {
        __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[i] + k));
        all = _mm_and_si128(all, _mm_cmpeq_epi8(there, wanted[i]));
      }
      sifted |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(all))) << (k - at);
    }
    for (; sifted != 0; sifted &= sifted - 1) {
      const char* place = bytes + at + static_cast<size_t>(__builtin_ctzll(sifted));
      if (std::memcmp(place, needle.data(), length) == 0) return place;
    }
  }
#endif
  const char* const end = bytes + places;
  for (const char* place = bytes + at; place < end; ++place) {
    const void* hit = std::memchr(place + rare[0], needle[rare[0]], static_cast<size_t>(end - place));
    if (!hit) return nullptr;
    place = static_cast<const char*>(hit) - rare[0];
    if (place[rare[1]] == needle[rare[1]] && std::memcmp(place, needle.data(), length) == 0) return place;
  }
  return nullptr;
}

// The first place of needle in bytes, or nullptr. glibc's memmem is
// several times slower than memchr on the words of a knowledge file, so the
// places are first sifted for those where the needle's rarest bytes stand at
// their offsets (on x86-64 each stretch of 64 places at once, elsewhere by
// memchr of the rarest), and only those are compared. Sifting by the first
// and last bytes instead lets through one place in ten or so where the words
// share them: every word of a vocabulary of numbers (w00012345x), or the
// commonest short words of a text.
const char* FindNeedle(const char* bytes, size_t size, std::string_view needle, const RareBytes& rare) {
  if (needle.size() == 1) return static_cast<const char*>(std::memchr(bytes, needle.front(), size));
  return rare[2] == rare[1] ? SiftForNeedle<2>(bytes, size, needle, rare)
                            : SiftForNeedle<3>(bytes, size, needle, rare);
}

// The offsets in needle of the bytes to sift for: of the bytes that counts
// (of sampled bytes of the input) holds least often, those that text holds
// least often. A third byte is sifted for only where two let through more
// than a place in 1024. Two digits let through one place in 190 of a
// vocabulary of numbers (w00012345x), and a scan of 100 MiB of it took
// 33 ms with two, 24 ms with three, as long as one of words; but where two
// let through hardly a place, a third made a scan of 160 MB of text 2.5 ms
// (a tenth) slower. A needle of one byte has none.
RareBytes RareBytesOf(std::string_view needle, const uint32_t* counts, size_t sampled) {
  auto rarer = [&](size_t a, size_t b) {
    const auto x = static_cast<unsigned char>(needle[a]), y = static_cast<unsigned char>(needle[b]);
    return counts[x] != counts[y] ? counts[x] < counts[y] : kRarity[x] > kRarity[y];
  };
  RareBytes rare{};
  for (size_t k = 0; k < rare.size(); ++k) {
    if (k >= needle.size()) {
      rare[k] = rare[k - 1];
      continue;
    }
    size_t pick = SIZE_MAX;
    for (size_t i = 0; i < needle.size(); ++i) {
      const bool taken = std::find(rare.begin(), rare.begin() + k, i) != rare.begin() + k;
      if (!taken && (pick == SIZE_MAX || rarer(i, pick))) pick = i;
    }
    rare[k] = pick;
  }
  const uint64_t pairs = uint64_t{counts[static_cast<unsigned char>(needle[rare[0]])]} *
                         counts[static_cast<unsigned char>(needle[rare[1]])];
  if (pairs * 1024 <= uint64_t{sampled} * sampled) rare[2] = rare[1];
  return rare;
}

// The sift for what ends a run of the lines that pass names: the byte
// unless, a CR, or an LF that a byte other than first follows. Looks at the places of bytes from at on, 64
// at a time while a byte follows them, and returns the first place found,
// or the place where it stopped looking (at is moved there). bytes[end] need
// not be readable.
#if defined(__SSE2__)
size_t SiftPastAnswers(PassAnswers pass, const char* bytes, size_t& at, size_t end) {
  const __m128i stars = _mm_set1_epi8(pass.unless), crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n'),
                dashes = _mm_set1_epi8(pass.first);
  for (; at + 65 <= end; at += 64) {
    uint64_t found = 0;
    for (size_t k = at; k < at + 64; k += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + 1));
      const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(here, stars), _mm_cmpeq_epi8(here, crs));
      const __m128i opens = _mm_andnot_si128(_mm_cmpeq_epi8(next, dashes), _mm_cmpeq_epi8(here, lfs));
      found |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(marks, opens))))
               << (k - at);
    }
    if (found != 0) return at + static_cast<size_t>(__builtin_ctzll(found));
  }
  return at;
}
#endif

#if defined(__x86_64__)
// The same 32 places at a time, where the processor has AVX2: twice as fast.
__attribute__((target("avx2"))) size_t SiftPastAnswersWide(PassAnswers pass, const char* bytes, size_t& at,
                                                           size_t end) {
  const __m256i stars = _mm256_set1_epi8(pass.unless), crs = _mm256_set1_epi8('\r'),
                lfs = _mm256_set1_epi8('\n'), dashes = _mm256_set1_epi8(pass.first);
  for (; at + 65 <= end; at += 64) {
    uint64_t found = 0;
    for (size_t k = at; k < at + 64; k += 32) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + 1));
      const __m256i marks = _mm256_or_si256(_mm256_cmpeq_epi8(here, stars), _mm256_cmpeq_epi8(here, crs));
      const __m256i opens =
          _mm256_andnot_si256(_mm256_cmpeq_epi8(next, dashes), _mm256_cmpeq_epi8(here, lfs));
      found |=
          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(marks, opens))))
          << (k - at);
    }
    if (found != 0) return at + static_cast<size_t>(__builtin_ctzll(found));
  }
  return at;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void LineReader::Start(int fd, char* buffer, size_t capacity, size_t carry) {
  assert(capacity > carry);
  fd_ = fd;
  source_ = nullptr;
  buffer_ = buffer;
  other_ = nullptr;
  capacity_ = capacity;
  carry_ = carry;
  begin_ = end_ = kept_ = carry;
  end_offset_ = 0;
  ended_ = fd < 0;
  error_ = 0;
  cr_at_ = kUnknown;
  needle_count_ = 0;
  sampled_ = 0;
}

void LineReader::StartAt(const ByteSource& source, uint64_t offset, uint64_t end, char* buffer,
                         size_t capacity, size_t carry) {
  Start(-1, buffer, capacity, carry);
  source_ = &source;
  source_end_ = end;
  end_offset_ = offset;
  ended_ = offset >= end;
}

bool LineReader::MoveTo(uint64_t offset) {
  if (offset < OffsetOf(kept_) || offset > end_offset_) return false;
  begin_ = kept_ + static_cast<size_t>(offset - OffsetOf(kept_));
  // What was found ahead of the old place may lie behind the new one.
  cr_at_ = kUnknown;
  std::fill_n(needle_at_, needle_count_, kUnknown);
  return true;
}

void LineReader::Stop() {
  fd_ = -1;
  source_ = nullptr;
  listener_ = nullptr;
  other_ = nullptr;
  begin_ = end_ = kept_ = carry_;
  ended_ = true;
}

void LineReader::ReadInTurnsWith(char* second, size_t capacity) {
  assert(capacity > carry_ && capacity <= capacity_);
  other_ = second;
  capacity_ = capacity;
}

void LineReader::ReadUpTo(size_t capacity) {
  assert(capacity > carry_ && capacity <= capacity_);
  capacity_ = capacity;
}

bool LineReader::ReadMore() {
  if (ended_) return false;
  if (listener_) listener_->BeforeRefill();
  // The unread bytes, the start of a line that this read continues, move
  // to just in front of the read. Reads stay page-aligned in the buffer,
  // which the kernel fills several times faster than an unaligned one.
  size_t keep = end_ - begin_;
  assert(keep <= carry_);
  char* const into = other_ ? other_ : buffer_;
  std::memmove(into + carry_ - keep, buffer_ + begin_, keep);
  if (other_) std::swap(buffer_, other_);
  begin_ = kept_ = carry_ - keep;
  end_ = carry_;
  cr_at_ = kUnknown;
  std::fill_n(needle_at_, needle_count_, kUnknown);
  if (source_) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(capacity_ - carry_, source_end_ - end_offset_));
    const size_t n = want > 0 ? source_->ReadAt(end_offset_, buffer_ + carry_, want) : 0;
    end_ += n;
    end_offset_ += n;
    ended_ = n == 0;
    return n > 0;
  }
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

std::string_view LineReader::Buffered(uint64_t begin, uint64_t end) const {
  if (begin < OffsetOf(kept_) || end > end_offset_ || begin >= end) return {};
  return std::string_view(buffer_ + kept_ + (begin - OffsetOf(kept_)), end - begin);
}

bool LineReader::AtEnd() { return begin_ == end_ && !ReadMore(); }

bool LineReader::ReadOnce() { return fd_ >= 0 && end_ - begin_ <= carry_ && ReadMore(); }

size_t LineReader::NextCR(size_t from) {
  if (cr_at_ == kUnknown || cr_at_ < from) {
    const void* cr = std::memchr(buffer_ + from, '\r', end_ - from);
    cr_at_ = cr ? static_cast<size_t>(static_cast<const char*>(cr) - buffer_) : end_;
  }
  return cr_at_;
}

void LineReader::SampleBytes(size_t from) {
  // A fixed order of bytes cannot know the input's words: where every word
  // is a w, eight digits and an x, the w and the x are among its commonest
  // bytes. So the bytes of the first window searched are counted.
  std::fill(std::begin(byte_counts_), std::end(byte_counts_), 0);
  sampled_ = std::min(end_ - from, kSampled);
  for (size_t i = 0; i < sampled_; ++i) ++byte_counts_[static_cast<unsigned char>(buffer_[from + i])];
}

size_t LineReader::NextNeedle(size_t from, std::span<const std::string_view> needles) {
  bool same = needles.size() == needle_count_;
  for (size_t i = 0; same && i < needles.size(); ++i) {
    same = needles[i].data() == needles_[i].data() && needles[i].size() == needles_[i].size();
  }
  if (!same) {
    if (sampled_ == 0) SampleBytes(from);
    needle_count_ = needles.size();
    std::copy(needles.begin(), needles.end(), needles_);
    for (size_t i = 0; i < needle_count_; ++i) rare_[i] = RareBytesOf(needles_[i], byte_counts_, sampled_);
    std::fill_n(needle_at_, needle_count_, kUnknown);
  }
  // Each needle is searched for once in a window, and again only when the
  // reading has passed the place where it was found.
  size_t nearest = end_;
  for (size_t i = 0; i < needle_count_; ++i) {
    if (needle_at_[i] == kUnknown || needle_at_[i] < from) {
      const char* hit = FindNeedle(buffer_ + from, end_ - from, needles_[i], rare_[i]);
      needle_at_[i] = hit ? static_cast<size_t>(hit - buffer_) : end_;
    }
    nearest = std::min(nearest, needle_at_[i]);
  }
  return nearest;
}

size_t LineReader::NextNonAnswer(size_t from) const {
  // from is where a line begins. The place of the first unless byte or
  // CR, or of the first byte of a line that does not begin with first; one
  // whose first byte is not read yet is left for the next window.
  if (buffer_[from] != pass_.first) return from;
  size_t at = from;
#if defined(__x86_64__)
  const size_t sifted =
      kHasAvx2 ? SiftPastAnswersWide(pass_, buffer_, at, end_) : SiftPastAnswers(pass_, buffer_, at, end_);
#elif defined(__SSE2__)
  const size_t sifted = SiftPastAnswers(pass_, buffer_, at, end_);
#else
  const size_t sifted = at;
#endif
  if (sifted != at) return buffer_[sifted] == '\n' ? sifted + 1 : sifted;
  for (; at < end_; ++at) {
    const char c = buffer_[at];
    if (c == pass_.unless || c == '\r') return at;
    if (c == '\n' && at + 1 < end_ && buffer_[at + 1] != pass_.first) return at + 1;
  }
  return end_;
}

void LineReader::SkipToCandidate(Skip skip, std::span<const std::string_view> needles,
                                 const LineSieve* sieve) {
  for (;;) {
    const char* from = buffer_ + begin_;
    const size_t hit = skip == Skip::kAnswers ? NextNonAnswer(begin_)
                                              : std::min(NextCR(begin_), NextNeedle(begin_, needles));
    if (hit == end_) {
      // No candidate in the window: pass over its whole lines, but for the
      // last of them where nothing follows it, which may be the last line
      // of the input.
      const void* last_lf = ::memrchr(from, '\n', end_ - begin_);
      if (!last_lf) return;
      size_t before_last = static_cast<size_t>(static_cast<const char*>(last_lf) - from);
      if (begin_ + before_last + 1 < end_) {
        begin_ += before_last + 1;
        return;
      }
      const void* lf = ::memrchr(from, '\n', before_last);
      if (lf) begin_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_) + 1;
      return;
    }
    const void* lf = ::memrchr(from, '\n', hit - begin_);
    if (lf) begin_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_) + 1;
    if (sieve == nullptr || !PassUnwanted(hit, *sieve)) return;
  }
}

bool LineReader::PassUnwanted(size_t hit, const LineSieve& sieve) {
  // The candidate line begins at begin_ and holds hit. Only a whole line
  // in the window, with more bytes after it, and without a CR, is put to
  // the sieve.
  const void* lf = std::memchr(buffer_ + hit, '\n', end_ - hit);
  if (!lf) return false;
  const size_t stop = static_cast<size_t>(static_cast<const char*>(lf) - buffer_);
  if (stop + 1 == end_ || NextCR(begin_) < stop) return false;
  if (sieve.Wants(std::string_view(buffer_ + begin_, stop - begin_))) return false;
  begin_ = stop + 1;
  return true;
}

const Line& LineReader::Frame(size_t line_end, bool terminated) {
  if (line_.has_cr || !gathered_.empty()) {
    AppendWithoutCR(gathered_, buffer_ + begin_, buffer_ + line_end);
    line_.text = gathered_;
  } else {
    line_.text = std::string_view(buffer_ + begin_, line_end - begin_);
    line_.buffered = true;
  }
  begin_ = terminated ? line_end + 1 : line_end;
  line_.end = Offset();
  line_.terminated = terminated;
  return line_;
}

const Line& LineReader::ReadLine(std::string_view needle) {
  return ReadLine(std::span<const std::string_view>(&needle, needle.empty() ? 0 : 1));
}

const Line& LineReader::ReadLine(std::span<const std::string_view> needles) {
  if (needles.empty() && FrameWhole()) return line_;
  // A needle that is empty, or too many of them, rules out no line.
  const bool skips =
      !needles.empty() && needles.size() <= kMostNeedles &&
      std::none_of(needles.begin(), needles.end(), [](std::string_view n) { return n.empty(); });
  for ([[maybe_unused]] std::string_view needle : needles) {
    assert(needle.find_first_of("\r\n") == std::string_view::npos);
  }
  return Read(skips ? Skip::kNeedles : Skip::kNothing, needles);
}

const Line& LineReader::ReadLine(PassAnswers pass, const LineSieve* sieve) {
  pass_ = pass;
  return Read(Skip::kAnswers, {}, sieve);
}

size_t LineReader::NextLF(size_t from) const {
  const char* const at = buffer_ + from;
  const size_t size = end_ - from;
#if defined(__SSE2__)
  // Most lines of the dictionary are shorter than 32 bytes, and a call of
  // memchr costs more than these two looks.
  const __m128i lfs = _mm_set1_epi8('\n');
  for (size_t k = 0; k < 32 && k + 16 <= size; k += 16) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
    if (const int places = _mm_movemask_epi8(_mm_cmpeq_epi8(piece, lfs)))
      return from + k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(places)));
  }
#endif
  const void* lf = std::memchr(at, '\n', size);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - buffer_) : end_;
}

bool LineReader::FrameWhole() {
  // The common line, whole in the buffer, without a CR: as Read frames it,
  // without its other cases.
  if (begin_ == end_) return false;
  const size_t stop = NextLF(begin_);
  if (stop == end_ || NextCR(begin_) < stop) return false;
  line_.text = std::string_view(buffer_ + begin_, stop - begin_);
  line_.begin = Offset();
  begin_ = stop + 1;
  line_.end = Offset();
  line_.has_cr = false;
  line_.terminated = true;
  line_.buffered = true;
  return true;
}

const Line& LineReader::Read(Skip skip, std::span<const std::string_view> needles, const LineSieve* sieve) {
  if (skip == Skip::kNothing && FrameWhole()) return line_;
  gathered_.clear();
  line_ = Line{};
  bool gathering = false;  // the line is longer than the carry: it goes to gathered_
  for (;;) {
    if (begin_ == end_ && !ReadMore()) break;
    if (!gathering) {
      if (skip != Skip::kNothing) SkipToCandidate(skip, needles, sieve);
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
