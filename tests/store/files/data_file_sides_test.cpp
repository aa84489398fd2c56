// The contracts of the parts of a data file's handle: the file open and its
// identity at the open, the reading side at the end of its file and after a
// failed read, and the writing side's sticky error, which each write also
// returns, and the cut-back of a failed append.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/files/data_file.h"
#include "store/files/file_buffer.h"
#include "store/files/file_output.h"
#include "store/files/file_reading.h"
#include "store/files/opened_file.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ReadRaw;
using testing::WriteRaw;

class DataFileSidesTest : public testing::ProgramTest {};

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (::readdir(fds) != nullptr) ++count;
    ::closedir(fds);
  }
  return count;
}

// A file-size limit of limit bytes for the life of the object, with
// SIGXFSZ ignored so that a write over it fails with EFBIG, as the
// program's writes do.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lower = {limit, before_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit before_;
  sighandler_t previous_;
  bool ok_ = false;
};

TEST_F(DataFileSidesTest, TheIdentityIsThatOfTheFileAtItsOpen) {
  WriteRaw("f.dat", "abc\n");
  OpenedFile file;
  ASSERT_EQ(file.OpenFollowingOwnLinks("f.dat", O_RDONLY, 0), 0);
  struct stat at_open;
  ASSERT_EQ(::stat("f.dat", &at_open), 0);
  EXPECT_EQ(file.identity(), FileIdentity::Of(at_open));
  EXPECT_TRUE(file.identity().IsNamedBy("f.dat"));
  // Another program's append changes the file, not what was opened.
  const int other = ::open("f.dat", O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, "d\n", 2), 2);
  ::close(other);
  EXPECT_EQ(file.identity().size, 4u);
  struct stat now;
  ASSERT_TRUE(file.StatusNow(now));
  EXPECT_EQ(now.st_size, 6);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.identity().size, 4u) << "the identity outlasts the close";
  EXPECT_FALSE(file.StatusNow(now));

  // A failed open has no file, and leaves no descriptor behind.
  ASSERT_EQ(::mkfifo("fifo.dat", 0600), 0);
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(file.OpenFollowingOwnLinks("missing.dat", O_RDONLY, 0), ENOENT);
  EXPECT_EQ(file.identity(), FileIdentity());
  EXPECT_EQ(file.OpenFollowingOwnLinks("fifo.dat", O_RDONLY, 0), kNotARegularFile);
  EXPECT_EQ(file.OpenFollowingOwnLinks("fifo.dat", O_WRONLY, 0), kNotARegularFile)
      << "no reader: never waits";
  EXPECT_EQ(file.OpenFollowingOwnLinks(".", O_RDONLY, 0), kNotARegularFile);
  EXPECT_EQ(file.identity(), FileIdentity());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(DataFileSidesTest, TheChecksOfChangeSinceTheOpen) {
  WriteRaw("f.dat", "abc\n");
  DataFile file;
  file.Bind("f.dat");
  file.OpenForReading();
  EXPECT_FALSE(file.ChangedSinceOpen());
  EXPECT_FALSE(file.WrittenSinceOpen());
  // A rename changes the time of change only (after a pause longer than
  // the kernel's tick, with which the times go).
  struct timespec pause = {0, 20 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
  ASSERT_EQ(::rename("f.dat", "g.dat"), 0);
  EXPECT_TRUE(file.ChangedSinceOpen());
  EXPECT_FALSE(file.WrittenSinceOpen());
  // A write of the same size changes the time of modification.
  ::nanosleep(&pause, nullptr);
  const int other = ::open("g.dat", O_WRONLY);
  ASSERT_EQ(::pwrite(other, "x", 1, 0), 1);
  ::close(other);
  EXPECT_TRUE(file.WrittenSinceOpen());
  file.Shut();
  EXPECT_TRUE(file.ChangedSinceOpen()) << "a closed handle vouches for nothing";
  EXPECT_TRUE(file.WrittenSinceOpen());
}

TEST_F(DataFileSidesTest, EndsOpenTellsWhetherAnAppendWouldContinueTheLastLine) {
  const struct {
    const char* bytes;
    bool ends_open;
  } cases[] = {{"", true}, {"a", true}, {"a\n", false}, {"a\nb", true}, {"a\r\n", false}, {"\n", false}};
  for (const auto& c : cases) {
    WriteRaw("f.dat", c.bytes);
    DataFile file;
    file.Bind("f.dat");
    file.OpenForReading();
    EXPECT_EQ(file.EndsOpen(), c.ends_open) << '"' << c.bytes << '"';
    // Bytes added after the open do not count.
    WriteRaw("f.dat", std::string(c.bytes) + "z");
    EXPECT_EQ(file.EndsOpen(), c.ends_open) << '"' << c.bytes << "\" and more";
  }
}

TEST_F(DataFileSidesTest, TakeModeOfTellsASourceThatIsNotOpen) {
  OpenedFile source, copy;
  WriteRaw("copy.dat", "");
  ASSERT_EQ(copy.OpenFollowingOwnLinks("copy.dat", O_WRONLY, 0), 0);
  EXPECT_EQ(copy.TakeModeOf(source), EBADF);
  DataFile closed, written;
  written.Bind("w.dat");
  written.OpenTruncated();
  EXPECT_FALSE(written.TakeModeOf(closed));
  EXPECT_EQ(written.error(), EBADF);
  EXPECT_FALSE(written.Put("x")) << "the failure sticks";
  EXPECT_FALSE(written.Shut());
  EXPECT_EQ(ReadRaw("w.dat"), "");
}

TEST_F(DataFileSidesTest, ReadingAtTheEndAndShortReads) {
  const std::string bytes = "first\nsecond\nlast";
  WriteRaw("f.dat", bytes);
  const int fd = ::open("f.dat", O_RDONLY);
  ASSERT_GE(fd, 0);
  FileBuffer buffer = NewFileBuffer();
  FileReading reading;
  EXPECT_TRUE(reading.AtEnd()) << "not started";
  EXPECT_EQ(reading.ReadLine().text, "");
  reading.Start(fd, buffer.get());
  char into[64];
  EXPECT_EQ(reading.ReadAt(14, into, sizeof into), 3u) << "a short read at the end";
  EXPECT_EQ(std::string(into, 3), "ast");
  EXPECT_EQ(reading.ReadAt(bytes.size(), into, sizeof into), 0u);
  EXPECT_EQ(reading.ReadAt(bytes.size() + 100, into, sizeof into), 0u);
  EXPECT_EQ(reading.ReadLine().text, "first") << "ReadAt does not move the reading";
  EXPECT_EQ(reading.Offset(), 6u);
  EXPECT_EQ(reading.ReadLine().text, "second");
  const Line& last = reading.ReadLine();
  EXPECT_EQ(last.text, "last");
  EXPECT_FALSE(last.terminated);
  EXPECT_TRUE(reading.AtEnd());
  EXPECT_EQ(reading.Offset(), bytes.size());
  EXPECT_EQ(reading.ReadLine().text, "");
  EXPECT_EQ(reading.error(), 0) << "the end is no error";
  reading.Rewind();
  EXPECT_EQ(reading.ReadBlock(4), "firs");
  EXPECT_EQ(reading.ReadBlock(100), "t\nsecond\nlast");
  EXPECT_EQ(reading.ReadBlock(100), "");
  EXPECT_EQ(reading.error(), 0);
  reading.MoveToEnd();
  EXPECT_TRUE(reading.AtEnd());
  reading.Stop();
  EXPECT_EQ(reading.ReadAt(0, into, sizeof into), 0u) << "stopped";
  EXPECT_EQ(reading.ReadBlock(4), "");
  EXPECT_TRUE(reading.AtEnd());
  ::close(fd);
}

// A read that fails ends the reading as the end of the file would, but it
// is kept, through a rewind and a stop, until the next start.
TEST_F(DataFileSidesTest, AFailedReadIsKept) {
  FileBuffer buffer = NewFileBuffer();
  for (bool by_block : {false, true}) {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY);  // a read gives EISDIR
    ASSERT_GE(fd, 0);
    FileReading reading;
    reading.Start(fd, buffer.get());
    if (by_block) {
      EXPECT_EQ(reading.ReadBlock(10), "");
      EXPECT_EQ(reading.ReadBlock(10), "") << "no read after a failed one";
    } else {
      EXPECT_EQ(reading.ReadLine().text, "");
      EXPECT_TRUE(reading.AtEnd());
    }
    EXPECT_EQ(reading.error(), EISDIR) << by_block;
    reading.Rewind();
    EXPECT_EQ(reading.error(), EISDIR) << by_block << ": kept over the rewind";
    reading.Stop();
    EXPECT_EQ(reading.error(), EISDIR) << by_block << ": kept over the stop";
    reading.Start(fd, buffer.get());
    EXPECT_EQ(reading.error(), 0) << by_block;
    ::close(fd);
  }
}

// The writing side's first failure sticks and each write returns it: on a
// file that is always full, the pending bytes fail at the first write out,
// and nothing is written after.
TEST_F(DataFileSidesTest, AFailedWriteSticksAndIsReturned) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  FileBuffer buffer = NewFileBuffer();
  FileOutput output;
  EXPECT_FALSE(output.Put("x")) << "not started";
  output.Start(fd, buffer.get(), 0, false);
  EXPECT_TRUE(output.Put("pending only"));
  EXPECT_TRUE(output.EndLine());
  EXPECT_FALSE(output.Sync());
  EXPECT_EQ(output.error(), ENOSPC);
  EXPECT_FALSE(output.Put("more"));
  EXPECT_FALSE(output.Put('x'));
  EXPECT_FALSE(output.EndLine());
  EXPECT_FALSE(output.PutWhole("a", "b"));
  EXPECT_FALSE(output.PutInPlace("in place"));
  EXPECT_FALSE(output.Reserve(10));
  EXPECT_FALSE(output.Sync());
  EXPECT_FALSE(output.Finish());
  EXPECT_EQ(output.error(), ENOSPC);
  EXPECT_EQ(output.CutBackError(), 0) << "no append: nothing to cut back";

  // More than the buffer holds: the put itself writes, and fails.
  output.Start(fd, buffer.get(), 0, false);
  EXPECT_EQ(output.error(), 0) << "a start forgets the error before";
  EXPECT_FALSE(output.Put(std::string(kFileBufferSize + 1, 'y')));
  EXPECT_EQ(output.error(), ENOSPC);
  EXPECT_FALSE(output.Finish());
  ::close(fd);
}

// An append that meets the file-size limit is cut back to the size of the
// file at the open: the file never ends in a part of it, and the failure is
// returned by the writes after it, Sync and Shut.
TEST_F(DataFileSidesTest, AFailedAppendIsCutBack) {
  const std::string old = "*ahoj:\n-ahoj\n";
  const struct {
    const char* label;
    size_t size;
  } appends[] = {{"within one write", 40}, {"over many writes", 3 * kFileBufferSize + 5}};
  for (const auto& append : appends) {
    WriteRaw("f.dat", old);
    DataFile file;
    file.Bind("f.dat");
    file.OpenForAppend();
    ASSERT_EQ(file.mode(), DataFile::Mode::kWriting);
    bool put = true;
    {
      FileSizeLimit limit(old.size() + 20);
      ASSERT_TRUE(limit.ok());
      EXPECT_FALSE(file.Reserve(append.size)) << append.label << ": the reservation sees the limit";
      EXPECT_EQ(file.error(), EFBIG) << append.label;
      EXPECT_FALSE(file.Put("x")) << append.label;
      file.Shut();
      // Now without the reservation.
      file.OpenForAppend();
      const std::string line(append.size - 1, 'z');
      put = file.Put(line) && file.EndLine();
      EXPECT_FALSE(file.Sync()) << append.label;
      EXPECT_EQ(file.error(), EFBIG) << append.label;
      EXPECT_FALSE(file.Put("-more\n")) << append.label;
      EXPECT_FALSE(file.Shut()) << append.label;
      EXPECT_EQ(file.CutBackError(), 0) << append.label;
    }
    EXPECT_EQ(put, append.size < kFileBufferSize)
        << append.label << ": a put that writes returns its failure";
    EXPECT_EQ(file.error(), EFBIG) << append.label << ": a closed handle keeps it";
    EXPECT_EQ(ReadRaw("f.dat"), old) << append.label;
    // The next open starts anew.
    file.OpenForAppend();
    EXPECT_EQ(file.error(), 0);
    EXPECT_TRUE(file.Put("-dalej\n"));
    EXPECT_TRUE(file.Shut());
    EXPECT_EQ(ReadRaw("f.dat"), old + "-dalej\n") << append.label;
  }
}

// A truncating open is no append: what it wrote before a failure stays
// (the caller drops such a file), and nothing is cut.
TEST_F(DataFileSidesTest, OnlyAnAppendIsCutBack) {
  DataFile file;
  file.Bind("f.dat");
  file.OpenTruncated();
  {
    FileSizeLimit limit(kFilePageSize);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(file.Put(std::string(kFileBufferSize + 1, 'q')));
    EXPECT_FALSE(file.Shut());
  }
  EXPECT_EQ(file.error(), EFBIG);
  EXPECT_EQ(testing::FileSize("f.dat"), static_cast<long long>(kFilePageSize));
}

}  // namespace
}  // namespace zuvok
