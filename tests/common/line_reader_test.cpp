// The line reader: framing, offsets, buffer geometry and the skip ahead.
#include "common/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ScratchDir;
using testing::WriteRaw;

struct Framed {
  std::string text;
  uint64_t begin;
  uint64_t end;
  bool has_cr;
  bool terminated;
  bool operator==(const Framed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Framed& line) {
  return out << "{\"" << line.text << "\" " << line.begin << ".." << line.end << (line.has_cr ? " CR" : "")
             << (line.terminated ? "" : " no LF") << "}";
}

// The lines of bytes by the rules, split the plain way; an empty input is
// one empty line without LF, as a read at the end gives.
std::vector<Framed> SplitPlainly(const std::string& bytes) {
  std::vector<Framed> lines;
  size_t at = 0;
  do {
    size_t lf = bytes.find('\n', at);
    size_t stop = lf == std::string::npos ? bytes.size() : lf;
    std::string raw = bytes.substr(at, stop - at);
    std::string text;
    for (char c : raw) {
      if (c != '\r') text += c;
    }
    size_t end = lf == std::string::npos ? stop : lf + 1;
    lines.push_back({text, at, end, raw.size() != text.size(), lf != std::string::npos});
    at = end;
  } while (at < bytes.size());
  return lines;
}

// Reads the file input as the data files are read: a line, then a test for
// the end. One needle goes by the call for one, several by the other.
std::vector<Framed> ReadInput(size_t capacity, size_t carry, std::span<const std::string_view> needles) {
  int fd = ::open("input", O_RDONLY);
  std::vector<char> buffer(capacity);
  LineReader reader;
  reader.Start(fd, buffer.data(), capacity, carry);
  std::vector<Framed> lines;
  do {
    const Line& line = needles.size() == 1 ? reader.ReadLine(needles[0]) : reader.ReadLine(needles);
    lines.push_back({std::string(line.text), line.begin, line.end, line.has_cr, line.terminated});
  } while (!reader.AtEnd());
  ::close(fd);
  return lines;
}

// The same of bytes, written to the file input first.
std::vector<Framed> ReadThrough(const std::string& bytes, size_t capacity, size_t carry,
                                std::string_view needle = {}) {
  WriteRaw("input", bytes);
  return ReadInput(capacity, carry, std::span<const std::string_view>(&needle, needle.empty() ? 0 : 1));
}

TEST(LineReader, Framing) {
  ScratchDir dir;
  const std::string cases[] = {
      "a\r\nb", "a\rb\n", "", "\n", "a\n\nb\n", "a\r\r\n\rb", std::string("x\0y\x1a\xff\n", 6), "no LF", "\r",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(ReadThrough(bytes, LineReader::kCarry + 4096, LineReader::kCarry), SplitPlainly(bytes))
        << "bytes: " << bytes;
  }
}

// Awkward bytes in lines of every length, some longer than the carry or
// the whole buffer, read through buffers from tiny to large.
std::string AwkwardBytes(std::mt19937& random, size_t lines) {
  std::string bytes;
  for (size_t i = 0; i < lines; ++i) {
    size_t length = random() % 4 == 0 ? random() % 300 : random() % 12;
    for (size_t k = 0; k < length; ++k) bytes += "ab*-:\r pes"[random() % 10];
    if (i + 1 < lines || random() % 2) bytes += random() % 5 == 0 ? "\r\n" : "\n";
  }
  return bytes;
}

TEST(LineReader, EveryBufferGeometryFramesTheSame) {
  ScratchDir dir;
  std::mt19937 random(5);
  struct Geometry {
    size_t capacity;
    size_t carry;
  };
  const Geometry geometries[] = {{2, 1}, {3, 1}, {5, 2}, {9, 4}, {64, 16}, {300, 100}, {4096 + 64, 64}};
  for (int round = 0; round < 40; ++round) {
    std::string bytes = AwkwardBytes(random, random() % 40);
    std::vector<Framed> expected = SplitPlainly(bytes);
    for (const Geometry& g : geometries) {
      ASSERT_EQ(ReadThrough(bytes, g.capacity, g.carry), expected)
          << "capacity " << g.capacity << ", carry " << g.carry << ", bytes: " << bytes;
    }
  }
}

// A line said to be buffered is the input's bytes where the reader keeps
// them, through every read up to the next refill, which a listener hears
// of first; one that a CR or its length made the reader gather is not. Reads
// of fewer bytes than the buffer holds frame the same.
TEST(LineReader, BufferedLinesStayUntilTheRefill) {
  ScratchDir dir;
  std::mt19937 random(11);
  struct Refills : RefillListener {
    void BeforeRefill() override {
      for (const auto& [view, copy] : held) EXPECT_EQ(std::string(view), copy);
      held.clear();
    }
    std::vector<std::pair<std::string_view, std::string>> held;
  };
  struct Geometry {
    size_t capacity;
    size_t carry;
    size_t read_up_to;
  };
  const Geometry geometries[] = {{64, 16, 64}, {300, 100, 101}, {300, 100, 140}, {4096 + 64, 64, 4096 + 64}};
  for (int round = 0; round < 40; ++round) {
    const std::string bytes = AwkwardBytes(random, random() % 40);
    WriteRaw("input", bytes);
    const std::vector<Framed> expected = SplitPlainly(bytes);
    for (const Geometry& g : geometries) {
      int fd = ::open("input", O_RDONLY);
      std::vector<char> buffer(g.capacity);
      LineReader reader;
      reader.Start(fd, buffer.data(), g.capacity, g.carry);
      reader.ReadUpTo(g.read_up_to);
      Refills refills;
      reader.Listen(&refills);
      std::vector<Framed> lines;
      do {
        const Line& line = reader.ReadLine();
        lines.push_back({std::string(line.text), line.begin, line.end, line.has_cr, line.terminated});
        const std::string_view raw(bytes.data() + line.begin, line.end - line.begin);
        if (line.has_cr || raw.size() > g.read_up_to) {
          EXPECT_FALSE(line.buffered) << raw;
        }
        if (line.buffered) {
          EXPECT_FALSE(line.has_cr);
          if (!line.text.empty()) {
            EXPECT_EQ(reader.Buffered(line.begin, line.begin + line.text.size()).data(), line.text.data());
          }
          refills.held.emplace_back(line.text, line.text);
        }
        EXPECT_LE(reader.Unread().size(), g.read_up_to);
      } while (!reader.AtEnd());
      reader.Stop();
      ::close(fd);
      ASSERT_EQ(lines, expected) << "capacity " << g.capacity << ", reads up to " << g.read_up_to;
      refills.BeforeRefill();
    }
  }
}

// Reading into two buffers in turn frames as reading into one, and the
// bytes of the lines that a read gave stay where they are through the next
// refill, for a writer that writes them out from there meanwhile.
TEST(LineReader, ReadsInTurnsKeepingTheReadBefore) {
  ScratchDir dir;
  std::mt19937 random(9);
  // At each refill: the last line read before the refill before is still
  // there.
  struct Keeper final : RefillListener {
    void BeforeRefill() override {
      kept = kept && std::string(held) == held_bytes;
      held = std::exchange(last, {});
      held_bytes = std::string(held);
    }
    std::string_view last, held;
    std::string held_bytes;
    bool kept = true;
  };
  for (size_t capacity : {9, 64, 300}) {
    for (int round = 0; round < 20; ++round) {
      const std::string bytes = AwkwardBytes(random, random() % 60);
      WriteRaw("input", bytes);
      int fd = ::open("input", O_RDONLY);
      std::vector<char> buffer(capacity), second(capacity);
      LineReader reader;
      reader.Start(fd, buffer.data(), capacity, capacity / 3);
      reader.ReadInTurnsWith(second.data(), capacity - capacity / 4);
      Keeper keeper;
      reader.Listen(&keeper);
      std::vector<Framed> lines;
      do {
        const Line& line = reader.ReadLine();
        lines.push_back({std::string(line.text), line.begin, line.end, line.has_cr, line.terminated});
        // Only a line that the reader hands out from its buffers; a long
        // line, or one with a CR, is gathered in a string of its own.
        const auto within = [&](const std::vector<char>& in) {
          return line.text.data() >= in.data() && line.text.data() < in.data() + in.size();
        };
        keeper.last = within(buffer) || within(second) ? line.text : std::string_view();
      } while (!reader.AtEnd());
      ::close(fd);
      ASSERT_EQ(lines, SplitPlainly(bytes)) << "capacity " << capacity << ", bytes: " << bytes;
      ASSERT_TRUE(keeper.kept) << "capacity " << capacity << ", bytes: " << bytes;
    }
  }
}

// With a needle the reader hands out, in order and framed as without one,
// every line that holds the needle or a CR, and the last line; what it
// passes over is whole lines, each exactly its text and an LF.
TEST(LineReader, SkipsOnlyLinesWithoutNeedleOrCR) {
  ScratchDir dir;
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    std::string bytes = AwkwardBytes(random, random() % 60);
    std::vector<Framed> all = SplitPlainly(bytes);
    for (size_t capacity : {size_t{7}, size_t{40}, size_t{5000}}) {
      std::vector<Framed> seen = ReadThrough(bytes, capacity, capacity / 2, "pes");
      size_t next = 0;
      for (const Framed& line : seen) {
        while (next < all.size() && !(all[next] == line)) {
          const Framed& passed = all[next++];
          ASSERT_TRUE(passed.text.find("pes") == std::string::npos && passed.terminated && !passed.has_cr)
              << "passed over " << passed << " in bytes: " << bytes;
        }
        ASSERT_LT(next, all.size()) << "not a line of the input: " << line << " in bytes: " << bytes;
        ++next;
      }
      ASSERT_EQ(next, all.size()) << "the last line was passed over, bytes: " << bytes;
    }
  }
}

// What went wrong in reading all (the lines of the input) as seen, with
// needles: a line that is not the input's, or out of order; a line passed
// over that holds a needle or a CR, or is the last. Empty when nothing did.
std::string FaultOfSkip(const std::vector<Framed>& all, const std::vector<Framed>& seen,
                        std::span<const std::string_view> needles) {
  std::ostringstream fault;
  size_t next = 0;
  for (const Framed& line : seen) {
    for (; next < all.size() && !(all[next] == line); ++next) {
      for (std::string_view needle : needles) {
        if (all[next].text.find(needle) != std::string::npos) fault << "passed over " << all[next] << "; ";
      }
      if (all[next].has_cr || !all[next].terminated) fault << "passed over " << all[next] << "; ";
    }
    if (next == all.size()) fault << "not a line of the input, or out of order: " << line << "; ";
    ++next;
  }
  if (next != all.size()) fault << "the last line was passed over; ";
  return fault.str();
}

// Numbered words that all begin with w and end with x, eight a line, as a
// vocabulary of numbers fills a knowledge file, from number on.
std::string NumberedLines(uint32_t number, int lines) {
  std::string bytes;
  char word[16];
  for (int i = 0; i < lines; ++i) {
    bytes += i % 4 ? '-' : '*';
    for (int k = 0; k < 8; ++k, number += 7) {
      std::snprintf(word, sizeof word, "w%08ux", number);
      bytes += (k ? " " : "") + std::string(word);
    }
    bytes += '\n';
  }
  return bytes;
}

// Every word that differs from word in one byte: by one of b's in place of
// each of its bytes in turn.
std::string NearMisses(std::string_view word, char b) {
  std::string misses = "-";
  for (size_t i = 0; i < word.size(); ++i) {
    std::string miss(word);
    miss[i] = miss[i] == b ? static_cast<char>(b + 1) : b;
    misses += miss + ' ';
  }
  return misses + "\n";
}

// Needles whose first and last bytes stand everywhere in the input (a
// vocabulary of numbers, the commonest short words), of one or two bytes,
// of one byte repeated and longer than a stretch that is sifted at once.
// Near misses of each stand around it. Read through buffers of every size
// up to a few hundred bytes, which puts the needles and the near misses at
// every place of a window: at its edges, across a refill and in the
// stretches sifted 64 places at once and in the rest. With the input in one
// window, a line with neither a needle nor a CR, but the last, is passed
// over.
TEST(LineReader, FindsNeedlesWhoseEndsAreCommon) {
  ScratchDir dir;
  const std::string numbers = NumberedLines(10000000, 12);
  const std::string more_numbers = NumberedLines(10000400, 12);
  const std::string long_needle = "-" + std::string(80, 'a') + "b" + std::string(40, 'a');
  std::string short_words, dictionary;
  for (int i = 0; i < 30; ++i) {
    short_words += i % 5 ? "-na to sa aj v a by ze uz\n" : "*na:\n";
    dictionary += "a:1\nv:1\nsa:1\nna:2\nto:1\nze:1\n";
  }
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string_view> needles;
  };
  const Case cases[] = {
      {"numbers", numbers + NearMisses("w10000350x", '7') + "-w10000350x\n" + more_numbers, {"w10000350x"}},
      {"numbers, needle first", "w10000350x\n" + numbers + NearMisses("w10000350x", '0'), {"w10000350x"}},
      {"numbers, needle last", numbers + NearMisses("w10000350x", '5') + "-a w10000350x\n", {"w10000350x"}},
      {"numbers, one in a window", numbers + "w99999999x\n", {"w99999999x"}},
      {"numbers, 8 needles",
       numbers + NearMisses("w20000000x", '3') + "-w20000000x\n" + more_numbers + "-w20000007x\n" + numbers +
           "-w30000007x w40000007x\n",
       {"w20000000x", "w20000007x", "w30000007x", "w40000007x", "w50000007x", "w60000007x", "w70000007x",
        "w80000007x"}},
      {"a dictionary's keys", dictionary + NearMisses("je:", 'a') + "je:1\n" + dictionary, {"je:"}},
      {"a dictionary's keys, 2 needles",
       dictionary + "ja:1\nje:1\nj:e\n" + dictionary + "uz:1\n",
       {"je:", "uz:"}},
      {"short words", short_words + NearMisses("je", 'a') + "-a je\n" + short_words, {"je"}},
      {"short words, a key", short_words + "*je:\n" + short_words + NearMisses("*je:", 'a'), {"*je:"}},
      {"one byte", short_words + "-to kde\n" + short_words, {"k"}},
      {"one byte, a key", short_words, {"*"}},
      {"one byte repeated", short_words + "-aa a aaba baa aab\n-aaa\n" + short_words + "-baaab\n", {"aaa"}},
      {"bytes not in text", short_words + "-\x01\xff\x01 \xff\x01\xff\n" + short_words, {"\xff\x01\xff"}},
      {"longer than a stretch",
       short_words + NearMisses(long_needle, 'c') + long_needle + "\n" + short_words,
       {long_needle}},
  };
  std::vector<std::pair<size_t, size_t>> geometries;
  for (size_t capacity = 2; capacity <= 400; capacity += capacity < 80 ? 1 : 7) {
    geometries.emplace_back(capacity, 1);
    geometries.emplace_back(capacity, capacity / 2 + 1 < capacity ? capacity / 2 + 1 : 1);
  }
  for (const Case& c : cases) {
    const std::vector<Framed> all = SplitPlainly(c.bytes);
    WriteRaw("input", c.bytes);
    for (auto [capacity, carry] : geometries) {
      const std::vector<Framed> seen = ReadInput(capacity, carry, c.needles);
      ASSERT_EQ(FaultOfSkip(all, seen, c.needles), "")
          << c.label << ", capacity " << capacity << ", carry " << carry;
    }
    const std::vector<Framed> seen = ReadInput(64 + c.bytes.size() + 1, 64, c.needles);
    ASSERT_EQ(FaultOfSkip(all, seen, c.needles), "") << c.label << ", in one window";
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      const bool holds = std::any_of(c.needles.begin(), c.needles.end(), [&](std::string_view n) {
        return seen[i].text.find(n) != std::string::npos;
      });
      EXPECT_TRUE(holds || seen[i].has_cr) << c.label << ": handed out " << seen[i];
    }
  }
}

// Lines as a knowledge file holds them, most of them answers: a '-' first,
// now and then a '*' or a CR inside, a line of another sort between, some
// longer than a small buffer.
std::string AnswerLines(std::mt19937& random, size_t lines) {
  std::string bytes;
  for (size_t i = 0; i < lines; ++i) {
    if (random() % 4 != 0) bytes += '-';
    size_t length = random() % 6 == 0 ? random() % 200 : random() % 12;
    for (size_t k = 0; k < length; ++k)
      bytes += random() % 40 == 0 ? "*\r"[random() % 2] : "ab-: pes"[random() % 8];
    if (i + 1 < lines || random() % 2) bytes += '\n';
  }
  return bytes;
}

// Passing over the lines that begin with '-' and hold no '*' (the bytes
// that the knowledge file's answer lines are passed over by), the reader
// hands out, in order and framed as without a skip, every line that does
// not begin with '-', holds a '*' or a CR, and the last line, through
// buffers of every size; with the input in one window it hands out no
// other.
TEST(LineReader, PassesOverAnswerLinesOnly) {
  ScratchDir dir;
  std::mt19937 random(17);
  constexpr PassAnswers kPassAnswers{'-', '*'};
  auto plain_answer = [](const Framed& line) {
    return line.text.starts_with('-') && line.text.find('*') == std::string::npos && !line.has_cr &&
           line.terminated;
  };
  for (int round = 0; round < 40; ++round) {
    const std::string bytes = AnswerLines(random, random() % 80);
    const std::vector<Framed> all = SplitPlainly(bytes);
    WriteRaw("input", bytes);
    for (size_t capacity = 2; capacity <= 300; capacity += capacity < 70 ? 1 : 23) {
      const size_t one_window = 64 + bytes.size() + 1;
      for (auto [size, carry] : {std::pair{capacity, size_t{1}}, std::pair{capacity + 1, capacity / 2 + 1},
                                 std::pair{one_window, size_t{64}}}) {
        int fd = ::open("input", O_RDONLY);
        std::vector<char> buffer(size);
        LineReader reader;
        reader.Start(fd, buffer.data(), size, carry);
        size_t next = 0;
        do {
          const Line& read = reader.ReadLine(kPassAnswers);
          const Framed line{std::string(read.text), read.begin, read.end, read.has_cr, read.terminated};
          for (; next < all.size() && !(all[next] == line); ++next) {
            ASSERT_TRUE(plain_answer(all[next])) << "passed over " << all[next] << " in bytes: " << bytes;
          }
          ASSERT_LT(next, all.size()) << "not a line of the input: " << line << " in bytes: " << bytes;
          if (size == one_window && next + 1 < all.size()) {
            ASSERT_FALSE(plain_answer(line)) << "handed out " << line << " in bytes: " << bytes;
          }
          ++next;
        } while (!reader.AtEnd());
        ::close(fd);
        ASSERT_EQ(next, all.size()) << "the last line was passed over, bytes: " << bytes;
      }
    }
  }
}

}  // namespace
}  // namespace zuvok
