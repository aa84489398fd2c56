// Reading lines at any offset of a file open for reading: the line rules,
// lines longer than a read, places behind and ahead of the one read last,
// the end the caller sets, and the handle's own reading left where it was.
#include "store/knowledge/lines_at.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/files/data_file.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::WriteRaw;

class LinesAtTest : public testing::ProgramTest {};

struct Expected {
  uint64_t offset;
  std::string text;
  uint64_t end;
  bool terminated;
  bool has_cr;
};

// The lines of bytes that begin at each offset, in the order asked, read
// through one LinesAt that counts the bytes from end on as not there.
void ExpectLines(const std::string& label, const std::string& bytes, uint64_t end,
                 const std::vector<Expected>& expected) {
  WriteRaw("zuvok.dat", bytes);
  DataFile file;
  file.Bind("zuvok.dat");
  file.OpenForReading();
  LinesAt lines(file, end);
  for (const Expected& want : expected) {
    const Line& line = lines.LineAt(want.offset);
    EXPECT_EQ(line.text, want.text) << label << ", at " << want.offset;
    EXPECT_EQ(line.begin, want.offset) << label << ", at " << want.offset;
    EXPECT_EQ(line.end, want.end) << label << ", at " << want.offset;
    EXPECT_EQ(line.terminated, want.terminated) << label << ", at " << want.offset;
    EXPECT_EQ(line.has_cr, want.has_cr) << label << ", at " << want.offset;
  }
  file.Shut();
}

TEST_F(LinesAtTest, LinesWhereTheCallerSays) {
  const std::string file = "*pes:\n-a\r\nb\rc\n\n-last";
  const uint64_t size = file.size();
  ExpectLines("in order", file, size,
              {{0, "*pes:", 6, true, false},
               {6, "-a", 10, true, true},
               {10, "bc", 14, true, true},
               {14, "", 15, true, false},
               {15, "-last", size, false, false}});
  ExpectLines("back and ahead", file, size,
              {{15, "-last", size, false, false},
               {0, "*pes:", 6, true, false},
               {10, "bc", 14, true, true},
               {6, "-a", 10, true, true},
               {6, "-a", 10, true, true},
               {14, "", 15, true, false}});
  // The bytes from end on are not there: a line cut by it ends there.
  ExpectLines("cut by the end", file, 8, {{6, "-a", 8, false, false}, {0, "*pes:", 6, true, false}});
  ExpectLines("ending at the end", file, 10, {{6, "-a", 10, true, true}});
}

// Lines longer than a read, and many lines read in one go, before and
// after a long one, at places that a read of the one before did not reach.
TEST_F(LinesAtTest, LongLinesAndMany) {
  std::string bytes;
  std::vector<Expected> expected;
  auto add = [&](const std::string& text, bool cr) {
    const uint64_t begin = bytes.size();
    bytes += text + (cr ? "\r\n" : "\n");
    expected.push_back({begin, text, bytes.size(), true, cr});
  };
  for (int i = 0; i < 3000; ++i) add("-line " + std::to_string(i), i % 7 == 0);
  add("-" + std::string(100000, 'x'), false);
  add(std::string(40000, 'y'), true);
  for (int i = 0; i < 3000; ++i) add("*word" + std::to_string(i) + ":", false);
  ExpectLines("in order", bytes, bytes.size(), expected);
  std::vector<Expected> shuffled;
  for (size_t i = 0; i < expected.size(); i += 97) shuffled.push_back(expected[expected.size() - 1 - i]);
  shuffled.push_back(expected[3000]);
  shuffled.push_back(expected[3001]);
  shuffled.push_back(expected[0]);
  ExpectLines("backwards and long ones again", bytes, bytes.size(), shuffled);
}

// The handle's own reading does not move while lines are read at offsets.
TEST_F(LinesAtTest, TheHandlesOwnReadingStays) {
  WriteRaw("zuvok.dat", "*a:\n-1\n*b:\n-2\n");
  DataFile file;
  file.Bind("zuvok.dat");
  file.OpenForReading();
  EXPECT_EQ(file.ReadLine().text, "*a:");
  LinesAt lines(file, 14);
  EXPECT_EQ(lines.LineAt(7).text, "*b:");
  EXPECT_EQ(lines.LineAt(0).text, "*a:");
  EXPECT_EQ(file.ReadLine().text, "-1");
  EXPECT_EQ(file.ReadLine().text, "*b:");
  file.Shut();
}

}  // namespace
}  // namespace zuvok
