// The data-file handle: line rules, failure semantics and writing.
#include "store/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

// Exercises one file handle through its life: bound to a name, opened for reading, appending or
// writing, used, then shut. The tests write raw bytes into a scratch directory, work through the
// handle and compare the raw bytes or the lines that come out. Written text is compared after
// Shut, since until then it may still be in the handle's buffer. Operations that do not fit the
// handle's state are expected to do nothing, without an error to catch.
std::vector<std::string> ReadAllLines(DataFile& file) {
  std::vector<std::string> lines;
  // Reads before asking for the end, so an empty file gives one empty line, not none. A final LF
  // adds no further line: "a\n\nb\n" gives "a", "" and "b".
  do {
    lines.push_back(file.ReadRestOfLine());
  } while (!file.AtEnd());
  return lines;
}

TEST(DataFile, LineRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // LF alone ends a line, and CR is dropped wherever it stands, so "a\rb\n" is the single line
  // "ab". NUL and other control bytes are kept; the string with a NUL needs its length given, or
  // it would end there.
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n", {"ab"}},
      {"", {""}},
      {"\n", {""}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\n\rb", {"a", "b"}},
      {std::string("x\0y\x1a\xff\n", 5), {std::string("x\0y\x1a\xff", 5)}},
      {"last line without LF", {"last line without LF"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteRaw("f.dat", c.bytes);
    DataFile file;
    file.Bind("f.dat");
    file.OpenForReading();
    EXPECT_EQ(ReadAllLines(file), c.lines) << "bytes: " << c.bytes;
    // Reading on past the end is allowed and keeps giving an empty line and the end marker.
    EXPECT_EQ(file.ReadRestOfLine(), "");
    EXPECT_EQ(file.NextByte(), DataFile::kEndOfFile);
  }
}

TEST(DataFile, LinesLongerThanTheBuffer) {
  ScratchDir dir;
  std::string longest(3 * DataFile::kBufferSize + 17, 'x');
  // A different letter at every 1000th place (a, m, y and so on) makes a piece lost, repeated or
  // swapped at a buffer boundary show up in the comparison.
  for (size_t i = 0; i < longest.size(); i += 1000) longest[i] = static_cast<char>('a' + i % 26);
  std::string with_cr = longest;
  with_cr[DataFile::kBufferSize] = '\r';  // dropped, wherever the buffer is cut
  WriteRaw("f.dat", with_cr + "\r\n" + "short\n" + longest);
  DataFile file;
  file.Bind("f.dat");
  file.OpenForReading();
  std::string expected_first = with_cr;
  expected_first.erase(DataFile::kBufferSize, 1);
  EXPECT_EQ(ReadAllLines(file), (std::vector<std::string>{expected_first, "short", longest}));
}

// Unlike ReadRestOfLine, reading byte by byte keeps CR and hands out LF as well.
TEST(DataFile, NextByteReturnsLineEndsAsTheyAre) {
  ScratchDir dir;
  WriteRaw("f.dat", "*\r\n-");
  DataFile file;
  file.Bind("f.dat");
  file.OpenForReading();
  std::vector<int> bytes;
  while (!file.AtEnd()) bytes.push_back(file.NextByte());
  EXPECT_EQ(bytes, (std::vector<int>{'*', '\r', '\n', '-'}));
}

// Whatever failed before, a handle that is not open for the operation
// reads as empty and at its end, and drops what it is given.
TEST(DataFile, HandlesThatAreNotOpenForTheOperation) {
  struct Case {
    const char* label;
    bool create_file;
    // The way of opening to try, as a pointer to a member function; null leaves the handle bound
    // but unopened.
    void (DataFile::*open)();
  };
  const Case cases[] = {
      {"missing file for reading", false, &DataFile::OpenForReading},
      {"missing file for appending", false, &DataFile::OpenForAppend},
      {"file open for writing", true, &DataFile::OpenTruncated},
      {"never opened", true, nullptr},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    if (c.create_file) WriteRaw("f.dat", "content\n");
    DataFile file;
    file.Bind("f.dat");
    if (c.open) (file.*c.open)();
    EXPECT_TRUE(file.AtEnd()) << c.label;
    EXPECT_EQ(file.ReadRestOfLine(), "") << c.label;
    EXPECT_EQ(file.NextByte(), DataFile::kEndOfFile) << c.label;
    EXPECT_TRUE(file.Window().empty()) << c.label;
    // In the writing mode Put is valid and would really store the text, so that case is left out
    // here.
    if (file.mode() != DataFile::Mode::kWriting) {
      file.Put("dropped");
      file.EndLine();
    }
    file.Shut();
    // Opening a missing file for appending must not create it, and neither may the dropped text.
    EXPECT_EQ(FileExists("f.dat"), c.create_file) << c.label;
    if (c.create_file && c.open == nullptr) {
      EXPECT_EQ(ReadRaw("f.dat"), "content\n") << c.label;
    }
  }
}

TEST(DataFile, AppendAddsExactlyWhatWasPut) {
  ScratchDir dir;
  WriteRaw("f.dat", "old\n");
  DataFile file;
  file.Bind("f.dat");
  file.OpenForAppend();
  file.Put("0123456789");
  file.EndLine();
  file.Shut();
  // 4 bytes were there before; the 10 digits and one LF add 11, so EndLine writes no CR.
  EXPECT_EQ(FileSize("f.dat"), 4 + 11);
  EXPECT_EQ(ReadRaw("f.dat"), "old\n0123456789\n");
}

TEST(DataFile, OpenTruncatedCreatesOrEmpties) {
  ScratchDir dir;
  DataFile file;
  file.Bind("f.dat");
  file.OpenTruncated();
  EXPECT_EQ(FileSize("f.dat"), 0);
  file.Put("abc");
  file.OpenTruncated();  // shuts first: "abc" is written, then emptied
  EXPECT_EQ(FileSize("f.dat"), 0);
  EXPECT_EQ(file.mode(), DataFile::Mode::kWriting);
}

TEST(DataFile, PutsIntegersAsDecimalText) {
  ScratchDir dir;
  DataFile file;
  file.Bind("f.dat");
  file.OpenTruncated();
  // INT32_MIN is among the values because its magnitude does not fit in an int32_t. The blank
  // between the numbers must go out as a character, not as the number 32.
  for (int32_t value : {0, 1, -1, 42, -7, INT32_MAX, INT32_MIN}) {
    file.Put(value);
    file.Put(' ');
  }
  file.Shut();
  EXPECT_EQ(ReadRaw("f.dat"), "0 1 -1 42 -7 2147483647 -2147483648 ");
}

TEST(DataFile, PutsMoreThanTheBufferHolds) {
  ScratchDir dir;
  // More than two full buffers in one Put, with a short piece before and after it, shows that the
  // order holds between small and large writes.
  std::string big(DataFile::kBufferSize * 2 + 3, 'q');
  DataFile file;
  file.Bind("f.dat");
  file.OpenTruncated();
  file.Put("<");
  file.Put(big);
  file.Put(">");
  file.Shut();
  EXPECT_EQ(ReadRaw("f.dat"), "<" + big + ">");
}

TEST(DataFile, RenameOnlyOnAClosedHandle) {
  ScratchDir dir;
  WriteRaw("a.dat", "A");
  WriteRaw("b.dat", "B");
  DataFile file;
  file.Bind("a.dat");
  file.OpenForReading();
  // The handle is still open, so neither its name nor the two files may change.
  file.RenameTo("b.dat");
  EXPECT_EQ(file.name(), "a.dat");
  EXPECT_EQ(ReadRaw("b.dat"), "B");

  file.Shut();
  file.RenameTo("b.dat");  // replaces b.dat
  EXPECT_EQ(file.name(), "b.dat");
  EXPECT_FALSE(FileExists("a.dat"));
  EXPECT_EQ(ReadRaw("b.dat"), "A");

  // A rename that fails, here for want of the directory, leaves the handle with its old name,
  // which still matches the file on disk.
  file.RenameTo("no-such-dir/c.dat");
  EXPECT_EQ(file.name(), "b.dat");
  EXPECT_EQ(ReadRaw("b.dat"), "A");
}

TEST(DataFile, ReadingADirectoryCountsAsFailed) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("d.dat", 0777), 0);
  DataFile file;
  file.Bind("d.dat");
  // On POSIX systems a directory can be opened for reading, and it is the read that fails. AtEnd
  // alone would make it look like an empty file; Failed tells the two apart.
  file.OpenForReading();
  EXPECT_TRUE(file.AtEnd());
  EXPECT_TRUE(file.Failed());
}

}  // namespace
}  // namespace zuvok
