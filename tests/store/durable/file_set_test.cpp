// The data files as a set: binding and erasing.
#include "store/durable/file_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::WriteRaw;

class FileSetTest : public testing::ProgramTest {};

struct stat StatusOf(const char* name) {
  struct stat status = {};
  ::lstat(name, &status);
  return status;
}

TEST_F(FileSetTest, BindNamesTheFilesAndTouchesNone) {
  EXPECT_EQ(KnowledgeFile.name(), "zuvok.dat");
  EXPECT_EQ(DictionaryFile.name(), "dicdt.dat");
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed);
  EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("dicdt.dat") || FileExists("zaloz.dat"));
}

TEST_F(FileSetTest, ResetDatabaseEmptiesOrCreatesAllThree) {
  for (bool existing : {false, true}) {
    if (existing) {
      WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
      WriteRaw("dicdt.dat", "ahoj:1\n");
      WriteRaw("zaloz.dat", "stale");
    }
    const std::optional<WriteLock> lock = TakeWriteLock();
    ASSERT_TRUE(lock);
    const ino_t locked = StatusOf("zaloz.dat").st_ino;
    ResetDatabase(*lock);
    for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) {
      EXPECT_EQ(FileSize(name), 0) << name << (existing ? " existing" : " new");
    }
    for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) {
      EXPECT_EQ(file->mode(), DataFile::Mode::kWriting) << file->name();
    }
    if (existing) {
      // Emptied in place: the lock taken on it still keeps others out.
      EXPECT_EQ(StatusOf("zaloz.dat").st_ino, locked);
      const int other = ::open("zaloz.dat", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(other, 0);
      EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock file was replaced under the lock";
      ::close(other);
    }
  }
}

// The user's files are emptied where their links lead, as an editor would
// empty them; the lock file is the program's own, and a link planted in
// its place leads nowhere.
TEST_F(FileSetTest, ResetDatabaseFollowsOnlyTheUsersLinks) {
  const std::optional<WriteLock> lock = TakeWriteLock();  // in the empty directory: no lock file made
  ASSERT_EQ(::mkdir("elsewhere", 0777), 0);
  for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) {
    std::string target = std::string("elsewhere/") + name;
    WriteRaw(target, "content\n");
    ASSERT_EQ(::symlink(target.c_str(), name), 0);
  }
  ResetDatabase(*lock);
  EXPECT_EQ(FileSize("elsewhere/zuvok.dat"), 0);
  EXPECT_EQ(FileSize("elsewhere/dicdt.dat"), 0);
  EXPECT_TRUE(S_ISLNK(StatusOf("zuvok.dat").st_mode));
  EXPECT_EQ(ReadRaw("elsewhere/zaloz.dat"), "content\n");
  EXPECT_TRUE(S_ISREG(StatusOf("zaloz.dat").st_mode));
  EXPECT_EQ(FileSize("zaloz.dat"), 0);
}

}  // namespace
}  // namespace zuvok
