// Buffered reading of lines from a descriptor, or from a source at
// offsets: the one place that frames lines, for the console and for every
// reader of the data files. (The count of --stats frames no lines: it sifts
// the knowledge file's bytes for what it counts.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zuvok {

// Appends the bytes [at, end) to text, leaving out every CR: the line rule
// that drops a CR wherever it stands, for readers that frame lines of their
// own.
void AppendWithoutCR(std::string& text, const char* at, const char* end);

// One line as the reader hands it out.
struct Line {
  // The line's bytes with every CR dropped and without its LF. Valid until
  // the next read.
  std::string_view text;
  uint64_t begin = 0;  // the input offset of its first byte
  uint64_t end = 0;    // the offset just past its LF, or of the end of input
  bool has_cr = false;
  bool terminated = false;  // an LF ended it; only a last line lacks one
  // text is the input's bytes in the reader's buffer, which stay there
  // until the next refill (not only until the next read).
  bool buffered = false;

  // Its bytes in the input are exactly text and an LF.
  bool verbatim() const { return terminated && !has_cr; }
};

// Asks a read to pass over the lines that begin with the byte first and
// hold neither the byte unless nor a CR. The reader knows nothing of what
// such lines are: the data files' rules name the bytes (store/keys holds
// the pass over answer lines, and its tests hold the sift to it).
struct PassAnswers {
  char first;
  char unless;
};

// Which of the other lines a read that passes over answer lines may pass
// over too: those the sieve does not want. It is asked of whole lines
// without a CR, and never of the last line of the input.
class LineSieve {
 public:
  virtual bool Wants(std::string_view text) const = 0;

 protected:
  ~LineSieve() = default;
};

// Told before a read refills the buffer, while the bytes that Buffered
// gave are still where they were.
class RefillListener {
 public:
  virtual void BeforeRefill() = 0;

 protected:
  ~RefillListener() = default;
};

// Where a reader that reads at offsets gets its bytes: up to size bytes at
// offset, how many (0 at the end or on an error, which counts as the end).
class ByteSource {
 public:
  virtual size_t ReadAt(uint64_t offset, char* into, size_t size) const = 0;

 protected:
  ~ByteSource() = default;
};

// Reads a descriptor through a caller's buffer, with the program's line
// rules: LF ends a line, every CR is dropped, all other bytes are data and a
// last line without LF is handed out whole. A read error counts as the end
// of the input, and once the end has been met no further read is made.
class LineReader {
 public:
  // Room kept in front of each read for the start of a line that the read
  // continues; a longer line is gathered in a string of its own. Offsets
  // count from where the reading started.
  static constexpr size_t kCarry = 64 * 1024;

  // Starts reading fd, from where it stands, through buffer[0, capacity),
  // which must outlive the reading; each read fills the buffer from offset
  // carry on (a multiple of the page size keeps reads aligned).
  void Start(int fd, char* buffer, size_t capacity, size_t carry = kCarry);
  // The same, reading source from offset on and never from end on, the
  // bytes of which count as not there; offsets are those of source.
  void StartAt(const ByteSource& source, uint64_t offset, uint64_t end, char* buffer, size_t capacity,
               size_t carry);
  // Moves the reading to offset, which must be the start of a line, when
  // the bytes there are still in the buffer as they were read; returns
  // whether they were.
  bool MoveTo(uint64_t offset);
  // Forgets the descriptor (it is not closed), any bytes read ahead and the
  // listener.
  void Stop();
  // Tells listener (or nobody) before each refill of the buffer, until Stop.
  void Listen(RefillListener* listener) { listener_ = listener; }
  // From the next refill on, until Stop or Start, reads fill the buffer and
  // second in turn, [0, capacity) of each (more than the carry, and no more
  // than the buffer's capacity): the bytes of a window stay where they are
  // until the refill after the next one, for a writer that may still be
  // writing them out.
  void ReadInTurnsWith(char* second, size_t capacity);
  // From the next refill on, until Start, reads fill the buffer only up to
  // capacity (more than the carry, and no more than the buffer's capacity).
  void ReadUpTo(size_t capacity);

  // True when no byte is left; reads ahead when the buffer is empty.
  bool AtEnd();
  // Reads once more from the descriptor after the bytes read ahead, when
  // those are no more than the start of a line that the carry holds, and
  // says whether any bytes came. For a descriptor that has bytes ready: the
  // read waits for no more than those. Lines handed out before are gone.
  bool ReadOnce();

  // The next line; at the end of the input an empty line that no LF ends.
  // With a needle, the reader may first pass over lines that hold neither
  // the needle nor a CR: a memmem-grade skip over whole lines, which never
  // passes the last line of the input. The needle holds no CR and no LF.
  const Line& ReadLine(std::string_view needle = {});
  // The same with up to kMostNeedles needles: the lines passed over hold
  // none of them. The needles' bytes must stay where they are while they
  // are used, read after read; more than kMostNeedles pass over nothing.
  static constexpr size_t kMostNeedles = 8;
  const Line& ReadLine(std::span<const std::string_view> needles);
  // The next line, after passing over the lines that pass names, and with
  // a sieve the lines that it does not want: one sift of the bytes,
  // whatever the words looked for, which never passes the last line of the
  // input either.
  const Line& ReadLine(PassAnswers pass, const LineSieve* sieve = nullptr);

  // The bytes read ahead and not yet handed out (without a long line's
  // start gathered apart): those that a read of the next line would frame
  // first.
  std::string_view Unread() const { return {buffer_ + begin_, end_ - begin_}; }
  // The input offset of the next unread byte.
  uint64_t Offset() const { return OffsetOf(begin_); }
  // The input's bytes [begin, end) while they are still in the buffer (at
  // least those of the line read last are, until the next read), or empty.
  std::string_view Buffered(uint64_t begin, uint64_t end) const;
  // The error of a failed read since Start, or 0.
  int error() const { return error_; }

 private:
  // What a read passes over first.
  enum class Skip { kNothing, kNeedles, kAnswers };

  bool ReadMore();
  const Line& Read(Skip skip, std::span<const std::string_view> needles, const LineSieve* sieve = nullptr);
  void SkipToCandidate(Skip skip, std::span<const std::string_view> needles, const LineSieve* sieve);
  bool PassUnwanted(size_t hit, const LineSieve& sieve);
  size_t NextCR(size_t from);
  size_t NextLF(size_t from) const;
  bool FrameWhole();
  size_t NextNonAnswer(size_t from) const;
  void SampleBytes(size_t from);
  size_t NextNeedle(size_t from, std::span<const std::string_view> needles);
  const Line& Frame(size_t line_end, bool terminated);
  uint64_t OffsetOf(size_t index) const { return end_offset_ - (end_ - index); }

  int fd_ = -1;
  PassAnswers pass_{};                  // the lines that a read with Skip::kAnswers passes over
  const ByteSource* source_ = nullptr;  // read instead of fd_, at offsets below source_end_
  uint64_t source_end_ = 0;
  RefillListener* listener_ = nullptr;
  char* buffer_ = nullptr;
  char* other_ = nullptr;  // the buffer that the next refill fills, when reads take turns
  size_t capacity_ = 0;
  size_t carry_ = kCarry;
  size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  size_t kept_ = 0;          // buffer_[kept_, end_) holds input as it was read
  uint64_t end_offset_ = 0;  // the input offset of buffer_[end_]
  bool ended_ = true;
  int error_ = 0;

  // Where the next CR and the next needle stand in the window, found once
  // per read: kUnknown until searched, end_ when there is none.
  static constexpr size_t kUnknown = SIZE_MAX;
  size_t cr_at_ = kUnknown;
  // The needles that needle_at_ was searched for.
  size_t needle_count_ = 0;
  std::string_view needles_[kMostNeedles];
  size_t needle_at_[kMostNeedles] = {};
  // The offsets in each needle of the bytes that its search sifts for,
  // chosen by how often each byte value stands among the sampled_ bytes
  // counted, up to kSampled from where the first search since Start began
  // (0 until then).
  std::array<size_t, 3> rare_[kMostNeedles] = {};
  static constexpr size_t kSampled = 16 * 1024;
  size_t sampled_ = 0;
  uint32_t byte_counts_[256] = {};

  Line line_;
  std::string gathered_;  // the text of a line with a CR or longer than kCarry
};

}  // namespace zuvok
