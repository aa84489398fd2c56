// The line reader: framing, offsets, buffer geometry and the skip ahead.
#include "common/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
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

// Reads the whole of bytes as the data files are read: a line, then a test
// for the end.
std::vector<Framed> ReadThrough(const std::string& bytes, size_t capacity, size_t carry,
                                const std::string& needle = "", PassedLines* passed = nullptr) {
  WriteRaw("input", bytes);
  int fd = ::open("input", O_RDONLY);
  std::vector<char> buffer(capacity);
  LineReader reader;
  reader.Start(fd, buffer.data(), capacity, carry);
  std::vector<Framed> lines;
  do {
    const Line& line = reader.ReadLine(needle, passed);
    lines.push_back({std::string(line.text), line.begin, line.end, line.has_cr, line.terminated});
  } while (!reader.AtEnd());
  ::close(fd);
  return lines;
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

// What the reader passes over it counts: every line it does not hand out,
// and those of them that begin with the byte asked for; also over stretches
// longer than a counter of bytes holds.
TEST(LineReader, CountsTheLinesItPassesOver) {
  ScratchDir dir;
  std::mt19937 random(13);
  std::vector<std::string> inputs;
  for (int round = 0; round < 60; ++round) inputs.push_back(AwkwardBytes(random, random() % 60));
  // Lines of 16 bytes: their LFs all come at one place of each stretch of 16.
  std::string long_stretch;
  for (int i = 0; i < 3000; ++i) long_stretch += i % 3 ? "-bcdefghijklmno\n" : "abcdefghijklmn-\n";
  inputs.push_back(long_stretch + "*pes:\n" + long_stretch);
  for (const std::string& bytes : inputs) {
    const std::vector<Framed> all = SplitPlainly(bytes);
    for (const char* needle : {"pes", "*"}) {
      for (size_t capacity : {size_t{7}, size_t{40}, size_t{5000}, size_t{65536}}) {
        PassedLines passed{'-'};
        const std::vector<Framed> seen = ReadThrough(bytes, capacity, capacity / 2, needle, &passed);
        uint64_t lines = 0, starting = 0;
        size_t next = 0;
        for (const Framed& line : seen) {
          for (; next < all.size() && !(all[next] == line); ++next) {
            ++lines;
            starting += all[next].text.starts_with('-');
          }
          ++next;
        }
        EXPECT_EQ(passed.lines, lines) << needle << ", capacity " << capacity << ", bytes: " << bytes;
        EXPECT_EQ(passed.starting, starting) << needle << ", capacity " << capacity << ", bytes: " << bytes;
      }
    }
  }
}

}  // namespace
}  // namespace zuvok
