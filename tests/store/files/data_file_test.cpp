// The data-file handle: line rules, failure semantics, special files and
// writing, the kernel's copy included.
#include "store/files/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::WriteRaw;

// The loop reads before it asks AtEnd, so an empty file gives one empty line instead of none, and
// "\n" also gives just one: after the last terminated line the file is already at its end.
std::vector<std::string> ReadAllLines(DataFile& file) {
  std::vector<std::string> lines;
  do {
    lines.emplace_back(file.ReadLine().text);
  } while (!file.AtEnd());
  return lines;
}

class DataFileTest : public testing::ProgramTest {};

TEST_F(DataFileTest, LineRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A CR is dropped wherever it stands, not just before an LF: "a\r\r\n\rb" gives "a" and "b". The
  // explicit length 5 carries the bytes past the NUL, where the literal would otherwise be cut.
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
    WriteRaw("f.dat", c.bytes);
    DataFile file;
    file.Bind("f.dat");
    file.OpenForReading();
    EXPECT_EQ(ReadAllLines(file), c.lines) << "bytes: " << c.bytes;
    // Reading on past the end keeps giving an empty line and leaves the handle at its end.
    EXPECT_EQ(file.ReadLine().text, "");
    EXPECT_TRUE(file.AtEnd());
  }
}

TEST_F(DataFileTest, LinesLongerThanTheBuffer) {
  // Too long for three buffers, so the line has to be put together from pieces.
  std::string longest(3 * DataFile::kBufferSize + 17, 'x');
  // Marks every 1000th byte (index 0 is 'a', 1000 is 'm', 2000 is 'y'), so that a piece lost,
  // doubled or out of order shows in the comparison.
  for (size_t i = 0; i < longest.size(); i += 1000) longest[i] = static_cast<char>('a' + i % 26);
  std::string with_cr = longest;
  with_cr[DataFile::kBufferSize] = '\r';  // dropped, wherever the buffer is cut
  WriteRaw("f.dat", with_cr + "\r\n" + "short\n" + longest);
  DataFile file;
  file.Bind("f.dat");
  file.OpenForReading();
  std::string expected_first = with_cr;
  // The CR took the place of one byte, so the expected line is one shorter than longest: 3 *
  // kBufferSize + 16.
  expected_first.erase(DataFile::kBufferSize, 1);
  EXPECT_EQ(ReadAllLines(file), (std::vector<std::string>{expected_first, "short", longest}));
  file.Rewind();
  EXPECT_EQ(file.ReadLine().text.size(), expected_first.size());
}

// Whatever failed before, a handle that is not open for the operation
// reads as empty and at its end, and drops what it is given.
TEST_F(DataFileTest, HandlesThatAreNotOpenForTheOperation) {
  struct Case {
    const char* label;
    bool create_file;
    // Null stands for a handle that is bound but not opened.
    void (DataFile::*open)();
  };
  const Case cases[] = {
      {"missing file for reading", false, &DataFile::OpenForReading},
      {"missing file for appending", false, &DataFile::OpenForAppend},
      {"file open for writing", true, &DataFile::OpenTruncated},
      {"never opened", true, nullptr},
  };
  for (const Case& c : cases) {
    ::unlink("f.dat");
    if (c.create_file) WriteRaw("f.dat", "content\n");
    DataFile file;
    file.Bind("f.dat");
    if (c.open) (file.*c.open)();
    EXPECT_TRUE(file.AtEnd()) << c.label;
    EXPECT_EQ(file.ReadLine().text, "") << c.label;
    // A handle open for writing would keep the text, so the puts are tried on the other handles
    // alone.
    if (file.mode() != DataFile::Mode::kWriting) {
      file.Put("dropped");
      file.EndLine();
    }
    file.Shut();
    // Also shows that an append to a missing file does not create it.
    EXPECT_EQ(FileExists("f.dat"), c.create_file) << c.label;
    // The truncating case is left out here, since its open has emptied the file.
    if (c.create_file && c.open == nullptr) {
      EXPECT_EQ(ReadRaw("f.dat"), "content\n") << c.label;
    }
  }
}

// A FIFO would block the open or never end, a device could be endless, a
// directory reads as an error: none of them is opened, for any use.
TEST_F(DataFileTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(::mkfifo("fifo.dat", 0666), 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero.dat"), 0);
  ASSERT_EQ(::mkdir("dir.dat", 0777), 0);
  ::alarm(20);  // a blocking open ends the test
  // A new handle for each pair of name and open, so that no earlier failure can account for the
  // result.
  for (const char* name : {"fifo.dat", "zero.dat", "dir.dat"}) {
    for (void (DataFile::*open)() :
         {&DataFile::OpenForReading, &DataFile::OpenForAppend, &DataFile::OpenTruncated}) {
      DataFile file;
      file.Bind(name);
      (file.*open)();
      EXPECT_EQ(file.mode(), DataFile::Mode::kClosed) << name;
      EXPECT_TRUE(file.Failed()) << name;
      EXPECT_TRUE(file.AtEnd()) << name;
    }
  }
  ::alarm(0);
}

TEST_F(DataFileTest, OpenFreshNeverReusesAName) {
  WriteRaw("target", "keep");
  ASSERT_EQ(::symlink("target", "link.dat"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling.dat"), 0);
  WriteRaw("plain.dat", "old");
  for (const char* name : {"link.dat", "dangling.dat", "plain.dat"}) {
    DataFile file;
    file.Bind(name);
    file.OpenFresh(0600);
    EXPECT_EQ(file.mode(), DataFile::Mode::kClosed) << name;
    // The dangling link counts as a name in use too, though its target does not exist; following
    // it would have created "nowhere".
    EXPECT_EQ(file.error(), EEXIST) << name;
  }
  EXPECT_EQ(ReadRaw("target"), "keep");
  EXPECT_FALSE(FileExists("nowhere"));
  EXPECT_EQ(ReadRaw("plain.dat"), "old");

  DataFile unique;
  unique.Bind("copy-XXXXXX");
  unique.OpenFreshUnique();
  ASSERT_EQ(unique.mode(), DataFile::Mode::kWriting);
  // After the open, name() gives the name that was made, not the template, and the stat below
  // relies on that.
  EXPECT_NE(unique.name(), "copy-XXXXXX");
  struct stat status;
  ASSERT_EQ(::stat(unique.name().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DataFileTest, AppendAddsExactlyWhatWasPut) {
  WriteRaw("f.dat", "old\n");
  DataFile file;
  file.Bind("f.dat");
  file.OpenForAppend();
  file.Put("0123456789");
  file.EndLine();
  file.Shut();
  // 4 bytes of "old\n", then ten digits and the LF. The size is taken after Shut, as bytes that
  // were put may be pending until then.
  EXPECT_EQ(FileSize("f.dat"), 4 + 11);
  EXPECT_EQ(ReadRaw("f.dat"), "old\n0123456789\n");
}

TEST_F(DataFileTest, OpenTruncatedCreatesOrEmpties) {
  DataFile file;
  file.Bind("f.dat");
  file.OpenTruncated();
  EXPECT_EQ(FileSize("f.dat"), 0);
  file.Put("abc");
  file.OpenTruncated();  // shuts first: "abc" is written, then emptied
  EXPECT_EQ(FileSize("f.dat"), 0);
  EXPECT_EQ(file.mode(), DataFile::Mode::kWriting);
}

TEST_F(DataFileTest, PutsMoreThanTheBufferHolds) {
  // Cannot fit the buffer, and arrives while "<" may still be pending there, so the order of the
  // bytes is tested as well as their number.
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

// Runs of a file copied between bytes that are put, by the kernel and by
// reading and writing, give the same bytes.
TEST_F(DataFileTest, CopyFromGivesTheSameBytesEitherWay) {
  std::string source_bytes;
  for (int i = 0; source_bytes.size() < 3 * DataFile::kBufferSize; ++i)
    source_bytes += std::to_string(i) + "\n";
  WriteRaw("source.dat", source_bytes);
  struct Run {
    uint64_t begin, end;
  };
  const uint64_t size = source_bytes.size();
  // Each end is exclusive: {5, 4000} copies 3995 bytes and {0, 0} none. The others cross a
  // buffer's length, take nearly the whole file, and take its last 3 bytes.
  const Run runs[] = {{0, 0},    {0, 1},          {5, 4000}, {4000, DataFile::kBufferSize + 9},
                      {7, size}, {size - 3, size}};
  for (bool kernel : {true, false}) {
    UseKernelCopyForTest(kernel);
    DataFile source, copy;
    source.Bind("source.dat");
    source.OpenForReading();
    source.ReadLine();  // the copy does not depend on where reading stands
    copy.Bind("copy.dat");
    copy.OpenTruncated();
    std::string expected;
    for (const Run& run : runs) {
      // Put through the buffer just before each run, so a copy that overtook pending bytes would
      // misplace the mark.
      copy.Put("|");
      copy.output().CopyFrom(source.reading(), run.begin, run.end);
      expected += "|" + source_bytes.substr(run.begin, run.end - run.begin);
    }
    copy.Shut();
    EXPECT_FALSE(copy.Failed());
    EXPECT_EQ(ReadRaw("copy.dat"), expected) << (kernel ? "kernel copy" : "reading and writing");
    // The ReadLine before the copies took "0"; getting "1" now shows that they did not move the
    // source's reading.
    EXPECT_EQ(source.ReadLine().text, "1");
  }
}

TEST_F(DataFileTest, TakeModeOfGivesThePermissionBits) {
  for (mode_t mode : {0600, 0640, 0444, 0755}) {
    WriteRaw("source.dat", "x");
    // Set by chmod, because the umask can clear bits of a mode given at creation.
    ASSERT_EQ(::chmod("source.dat", mode), 0);
    DataFile source, copy;
    source.Bind("source.dat");
    source.OpenForReading();
    ::unlink("copy.dat");
    copy.Bind("copy.dat");
    // OpenFresh refuses a name in use, hence the unlink in each round. It starts at 0600, so the
    // other three modes can come only from TakeModeOf.
    copy.OpenFresh(0600);
    copy.TakeModeOf(source);
    copy.Shut();
    struct stat status;
    ASSERT_EQ(::stat("copy.dat", &status), 0);
    // The mask 07777 takes in the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(status.st_mode & 07777, mode);
  }
}

}  // namespace
}  // namespace zuvok
