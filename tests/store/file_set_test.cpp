// The data files as a set: binding and erasing.
#include "store/file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_EQ(RewriteFile.name(), "zaloz.dat");
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed);
  EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("dicdt.dat") || FileExists("zaloz.dat"));
}

TEST_F(FileSetTest, ResetDatabaseEmptiesOrCreatesAllThree) {
  for (bool existing : {false, true}) {
    if (existing) {
      WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
      WriteRaw("dicdt.dat", "ahoj:1\n");
      WriteRaw("zaloz.dat", "stale");
      RewriteFile.OpenTruncated();
      RewriteFile.Put("pending bytes");
    }
    ResetDatabase();
    for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) {
      EXPECT_EQ(FileSize(name), 0) << name << (existing ? " existing" : " new");
    }
    EXPECT_FALSE(FileExists("temp.dat"));
    for (DataFile* file : {&KnowledgeFile, &DictionaryFile, &RewriteFile}) {
      EXPECT_EQ(file->mode(), DataFile::Mode::kWriting) << file->name();
    }
  }
}

// The user's files are emptied where their links lead, as an editor would
// empty them; the scratch file is the program's own, and a link planted in
// its place leads nowhere.
TEST_F(FileSetTest, ResetDatabaseFollowsOnlyTheUsersLinks) {
  ASSERT_EQ(::mkdir("elsewhere", 0777), 0);
  for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) {
    std::string target = std::string("elsewhere/") + name;
    WriteRaw(target, "content\n");
    ASSERT_EQ(::symlink(target.c_str(), name), 0);
  }
  ResetDatabase();
  EXPECT_EQ(FileSize("elsewhere/zuvok.dat"), 0);
  EXPECT_EQ(FileSize("elsewhere/dicdt.dat"), 0);
  EXPECT_TRUE(S_ISLNK(StatusOf("zuvok.dat").st_mode));
  EXPECT_EQ(ReadRaw("elsewhere/zaloz.dat"), "content\n");
  EXPECT_TRUE(S_ISREG(StatusOf("zaloz.dat").st_mode));
  EXPECT_EQ(FileSize("zaloz.dat"), 0);
}

}  // namespace
}  // namespace zuvok
