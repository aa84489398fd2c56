// The contracts of the units under the data files: who may hold the lock,
// the lock as a value, the take-back of a power cut's tail, and the copy
// that a rewrite writes, with its thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/durable/file_set.h"
#include "store/durable/knowledge_rewrite.h"
#include "store/files/copy_writer.h"
#include "store/files/data_file.h"
#include "store/files/data_files_lock.h"
#include "store/files/file_system.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::ReadRaw;
using testing::WriteRaw;

class FilesUnitsTest : public testing::ProgramTest {};

struct stat Status(uid_t uid, gid_t gid, mode_t mode) {
  struct stat status = {};
  status.st_uid = uid;
  status.st_gid = gid;
  status.st_mode = S_IFREG | mode;
  return status;
}

// The lock file made with the mode of its knowledge file passes the check,
// for every mode a knowledge file may have, and one that opens to one class
// more than may write the knowledge file does not: the mode and the check
// come from one rule.
TEST_F(FilesUnitsTest, TheLockFilesModeIsTheOneItsCheckTrusts) {
  constexpr uid_t kOwner = 1000;
  constexpr gid_t kGroup = 100;
  for (mode_t knowledge_mode = 0; knowledge_mode <= 0777; ++knowledge_mode) {
    const struct stat knowledge = Status(kOwner, kGroup, knowledge_mode);
    const mode_t made = LockFileModeFor(knowledge);
    EXPECT_TRUE(HeldOnlyByWriters(Status(kOwner, kGroup, made), knowledge)) << std::oct << knowledge_mode;
    const bool group_writes = knowledge_mode & S_IWGRP, others_write = knowledge_mode & S_IWOTH;
    EXPECT_EQ((made & S_IRWXG) != 0, group_writes) << std::oct << knowledge_mode;
    EXPECT_EQ((made & S_IRWXO) != 0, others_write) << std::oct << knowledge_mode;
    for (mode_t wider : {S_IRGRP, S_IWGRP, S_IROTH, S_IWOTH}) {
      if (made & wider) continue;
      const bool trusted = HeldOnlyByWriters(Status(kOwner, kGroup, made | wider), knowledge);
      const bool allowed = others_write || ((wider == S_IRGRP || wider == S_IWGRP) && group_writes);
      EXPECT_EQ(trusted, allowed) << std::oct << knowledge_mode << " | " << wider;
    }
  }
}

// Whose lock file counts: the knowledge file owner's, a group member's where
// the group may write it, anyone's where everyone may.
TEST_F(FilesUnitsTest, WhoseLockFileCounts) {
  struct Case {
    const char* label;
    mode_t knowledge_mode;
    uid_t lock_uid;
    gid_t lock_gid;
    mode_t lock_mode;
    bool counts;
  };
  const Case cases[] = {
      {"the owner's", 0644, 1000, 100, 0600, true},
      {"a third user's", 0644, 2000, 200, 0600, false},
      {"a third user's, in the owner's group", 0644, 2000, 100, 0600, false},
      {"a group writer's", 0664, 2000, 100, 0660, true},
      {"a group writer's, of another group", 0664, 2000, 200, 0600, false},
      {"the owner's, open to another group", 0664, 1000, 200, 0660, false},
      {"anyone's, where all may write", 0666, 3000, 300, 0666, true},
      {"the owner's, readable by all", 0644, 1000, 100, 0644, false},
  };
  const struct stat knowledge_owner = Status(1000, 100, 0);
  for (const Case& c : cases) {
    struct stat knowledge = knowledge_owner;
    knowledge.st_mode = S_IFREG | c.knowledge_mode;
    EXPECT_EQ(HeldOnlyByWriters(Status(c.lock_uid, c.lock_gid, c.lock_mode), knowledge), c.counts) << c.label;
  }
}

// The write lock is held on the lock file for as long as the value lives,
// and moving it hands it on; a reader's is shared with other readers.
TEST_F(FilesUnitsTest, TheLockIsHeldWhileTheValueLives) {
  WriteRaw("zuvok.dat", "");
  auto held_by_others = [] {
    const int fd = ::open("zaloz.dat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
  };
  {
    std::optional<WriteLock> lock = TakeWriteLock();
    ASSERT_TRUE(lock);
    EXPECT_TRUE(FileExists("zaloz.dat"));
    EXPECT_TRUE(held_by_others());
    std::optional<WriteLock> moved(std::move(*lock));
    lock.reset();
    EXPECT_TRUE(held_by_others()) << "released by the value moved from";
  }
  EXPECT_FALSE(held_by_others());
  {
    const ReadLock reader = TakeReadLock();
    EXPECT_FALSE(held_by_others()) << "a reader's lock is shared with other readers";
  }
}

// Whether a lock of the file that fd has open stands in the way of a
// writer's lock of it: one of another open file description, as the
// knowledge file's lock is.
bool KnowledgeLockedOn(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

bool KnowledgeLocked() {
  const int fd = ::open("zuvok.dat", O_RDWR | O_CLOEXEC);
  const bool locked = fd >= 0 && KnowledgeLockedOn(fd);
  if (fd >= 0) ::close(fd);
  return locked;
}

// A writer locks the knowledge file itself for as long as its lock lives,
// and a reader does not. A rewrite's copy is locked before it takes the
// name: the file under the name is locked at every instant, and the old
// one is let go at once.
TEST_F(FilesUnitsTest, AWritersLockHoldsTheKnowledgeFileUnderItsName) {
  WriteRaw("zuvok.dat", "*stare:\n-stare\n");
  {
    const ReadLock reader = TakeReadLock();
    EXPECT_FALSE(KnowledgeLocked()) << "a reader";
  }
  {
    std::optional<WriteLock> lock = TakeWriteLock();
    ASSERT_TRUE(lock);
    EXPECT_TRUE(KnowledgeLocked());
    const int old_file = ::open("zuvok.dat", O_RDWR | O_CLOEXEC);
    ASSERT_GE(old_file, 0);
    KnowledgeFile.OpenForReading();
    {
      KnowledgeRewrite rewrite(*lock, KnowledgeFile);
      rewrite.FinishWalk().Put("*nove:\n-nove\n");
      ASSERT_TRUE(rewrite.Commit());
    }
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*stare:\n-stare\n*nove:\n-nove\n");
    EXPECT_TRUE(KnowledgeLocked()) << "the copy in place";
    EXPECT_FALSE(KnowledgeLockedOn(old_file)) << "the old file, which has no name";
    ::close(old_file);
    // A copy that is not put in place leaves the lock of the file in place.
    KnowledgeFile.OpenForReading();
    {
      KnowledgeRewrite rewrite(*lock, KnowledgeFile);
      rewrite.FinishWalk().Put("*zahodene:\n-zahodene\n");
      rewrite.Rollback();
    }
    EXPECT_TRUE(KnowledgeLocked());
  }
  EXPECT_FALSE(KnowledgeLocked()) << "after the lock";
}

// The recovery reads a record of a store only: a lock file left with other
// content (an older version's copy) is emptied, and a record cut short is
// no record; either way the data files keep their bytes.
TEST_F(FilesUnitsTest, RecoveryTakesOnlyAWholeRecord) {
  const std::string knowledge = "*ahoj:\n-ahoj\n", dictionary = "ahoj:1\n";
  for (bool cut_record : {false, true}) {
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", dictionary);
    struct stat k = {}, d = {};
    ::stat("zuvok.dat", &k);
    ::stat("dicdt.dat", &d);
    // A record that would take both files back to nothing, but for its end.
    const std::string left = cut_record ? "zuvok store record\nappend " + std::to_string(k.st_dev) + " " +
                                              std::to_string(k.st_ino) + " 0 " + std::to_string(d.st_dev) +
                                              " " + std::to_string(d.st_ino) + " 0\n"
                                        : "*ahoj:\n-an old copy\n";
    WriteRaw("zaloz.dat", left);
    ::chmod("zaloz.dat", 0600);
    {
      const std::optional<WriteLock> lock = TakeWriteLock();
      ASSERT_TRUE(lock);
      EXPECT_TRUE(RecoverDataFiles(*lock));
    }
    EXPECT_EQ(ReadRaw("zaloz.dat"), "") << left;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << left;
    EXPECT_EQ(ReadRaw("dicdt.dat"), dictionary) << left;
  }
}

// The take-back of a tail of NUL bytes: with the cut append before it,
// never more; files without such a tail stay as they are.
TEST_F(FilesUnitsTest, TakeBackZeroTail) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"zeros after whole lines", std::string("*a:\n-a\n") + std::string(5000, '\0'), "*a:\n-a\n"},
      {"zeros after a cut line", std::string("*a:\n-a\n*b") + std::string(3, '\0'), "*a:\n-a\n"},
      {"only zeros", std::string(9, '\0'), ""},
      {"no zeros", "*a:\n-a", "*a:\n-a"},
      {"a zero inside", std::string("*a:\n\0-a\n", 8), std::string("*a:\n\0-a\n", 8)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    WriteRaw("f.dat", c.before);
    EXPECT_EQ(TakeBackZeroTail("f.dat"), 0) << c.label;
    EXPECT_EQ(ReadRaw("f.dat"), c.after) << c.label;
  }
  EXPECT_EQ(TakeBackZeroTail("missing.dat"), 0);
  EXPECT_FALSE(FileExists("missing.dat"));
}

// Walks source.dat through a CopyWriter into copy.dat, dropping and
// inserting lines at fixed places; returns the text the copy must hold.
std::string WalkAndCopy(DataFile& source, DataFile& copy_file, bool in_background) {
  CopyWriter copy(source, copy_file);
  copy.Begin(in_background);
  std::string expected;
  const std::string inserted = "-inserted";
  uint64_t line_number = 0;
  while (!source.AtEnd()) {
    const Line& line = source.ReadLine();
    const std::string text(line.text);
    if (line_number % 501 == 3) {
      copy.Drop(line);
    } else {
      copy.CopyUpTo(line.end);
      expected += text + "\n";
      if (line_number % 997 == 5) {
        copy.PutLine(inserted);
        expected += inserted + "\n";
      }
    }
    ++line_number;
  }
  copy.EndWalk();
  copy_file.Put("*tail:\n");  // written through the thread too, until the copy is shut
  expected += "*tail:\n";
  return expected;
}

std::string KnowledgeText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "*w" + std::to_string(i) + ":\n-answer " + std::to_string(i) + "\n";
  return text;
}

// The copy of a source walked line by line: lines dropped, replaced and
// inserted at the places given, every other byte as it stands, whether the
// runs go by the kernel's copy or from the read-ahead, across its refills,
// written here or on the writer's thread from two buffers in turn.
TEST_F(FilesUnitsTest, CopyWriterKeepsEveryByteItIsNotToldToChange) {
  WriteRaw("source.dat", KnowledgeText(150000));
  for (bool kernel : {true, false}) {
    for (bool in_background : {false, true}) {
      UseKernelCopyForTest(kernel);
      DataFile source, copy_file;
      source.Bind("source.dat");
      source.OpenForReading();
      copy_file.Bind("copy.dat");
      copy_file.OpenTruncated();
      const std::string expected = WalkAndCopy(source, copy_file, in_background);
      EXPECT_TRUE(copy_file.Shut()) << kernel << in_background;
      EXPECT_EQ(ReadRaw("copy.dat"), expected)
          << (kernel ? "kernel copy" : "read and write") << in_background;
      // The handle outlives the writer, and writes from its own buffer again.
      copy_file.OpenTruncated();
      EXPECT_TRUE(copy_file.Put(expected) && copy_file.Shut());
      EXPECT_EQ(ReadRaw("copy.dat"), expected) << "written again";
    }
  }
  UseKernelCopyForTest(true);
}

// A write of the copy that fails on the thread is the copy's error: its
// Shut says so, and nothing is written after it. The next writer starts
// without it.
TEST_F(FilesUnitsTest, CopyWriterKeepsAFailureOfItsThread) {
  WriteRaw("source.dat", KnowledgeText(200000));
  UseKernelCopyForTest(false);  // every byte through the buffers
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = 1 << 20;
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string expected_whole;
  {
    DataFile source, copy_file;
    source.Bind("source.dat");
    source.OpenForReading();
    copy_file.Bind("copy.dat");
    copy_file.OpenTruncated();
    expected_whole = WalkAndCopy(source, copy_file, true);
    EXPECT_FALSE(copy_file.Sync());
    EXPECT_EQ(copy_file.error(), EFBIG);
    EXPECT_FALSE(copy_file.Shut());
  }
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  ::signal(SIGXFSZ, old_handler);
  const std::string cut = ReadRaw("copy.dat");
  EXPECT_LE(cut.size(), size_t{1} << 20);
  EXPECT_TRUE(expected_whole.starts_with(cut)) << "bytes out of order";
  DataFile source, copy_file;
  source.Bind("source.dat");
  source.OpenForReading();
  copy_file.Bind("copy.dat");
  copy_file.OpenTruncated();
  const std::string expected = WalkAndCopy(source, copy_file, true);
  EXPECT_TRUE(copy_file.Shut()) << "the failure of the writer before";
  EXPECT_EQ(ReadRaw("copy.dat"), expected);
  UseKernelCopyForTest(true);
}

// How many descriptors of this process lead to path.
int DescriptorsOf(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(path)) ++count;
  }
  return count;
}

// The source of a large copy, shut once no name leads to it, is closed by
// the writer's thread after the copy's last write, and the writer may end
// before that close does; a small one is closed at once. The copy's handle
// writes from its own buffer again after the writer.
TEST_F(FilesUnitsTest, CopyWriterClosesTheOldSourceLast) {
  UseKernelCopyForTest(false);  // the bytes go through the copy's buffers
  for (int lines : {1000, 500000}) {
    WriteRaw("source.dat", KnowledgeText(lines));
    const std::string path = std::filesystem::absolute("source.dat").string();
    DataFile source, copy_file;
    {
      source.Bind("source.dat");
      source.OpenForReading();
      copy_file.Bind("copy.dat");
      copy_file.OpenTruncated();
      CopyWriter copy(source, copy_file);
      copy.Begin(true);
      copy.CopyUpTo(source.identity().size);
      copy.EndWalk();
      ASSERT_TRUE(copy_file.Shut());
      ASSERT_EQ(::unlink("source.dat"), 0);
      ASSERT_EQ(DescriptorsOf(path), 1);
      copy.CloseSource();
      EXPECT_EQ(source.mode(), DataFile::Mode::kClosed);
    }
    for (int wait = 0; wait < 1000 && DescriptorsOf(path) > 0; ++wait) ::usleep(10000);
    EXPECT_EQ(DescriptorsOf(path), 0) << lines << " lines: not closed within 10 s";
    EXPECT_EQ(ReadRaw("copy.dat"), KnowledgeText(lines));
    // The copy's handle outlives the writer and its buffers.
    copy_file.OpenTruncated();
    EXPECT_TRUE(copy_file.Put(KnowledgeText(lines)) && copy_file.Shut());
    EXPECT_EQ(ReadRaw("copy.dat"), KnowledgeText(lines)) << "written again";
  }
  UseKernelCopyForTest(true);
}

}  // namespace
}  // namespace zuvok
