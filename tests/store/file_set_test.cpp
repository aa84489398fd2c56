// The data files as a set: binding, erasing and the rotation of the copy.
#include "store/file_set.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::WriteRaw;

class FileSetTest : public testing::ProgramTest {};

// Reads the knowledge file to its end, writes copy as its rewrite and puts
// it in place.
bool RotateTo(const std::string& copy) {
  KnowledgeFile.OpenForReading();
  while (!KnowledgeFile.AtEnd()) KnowledgeFile.ReadLine();
  OpenRewriteFile();
  RewriteFile.Put(copy);
  return RotateKnowledgeFiles();
}

struct stat StatusOf(const char* name) {
  struct stat status = {};
  ::lstat(name, &status);
  return status;
}

void ExpectTheRotationsEndState(const char* label) {
  EXPECT_EQ(FileSize("zaloz.dat"), 0) << label;
  EXPECT_TRUE(S_ISREG(StatusOf("zaloz.dat").st_mode)) << label;
  EXPECT_FALSE(FileExists("temp.dat")) << label;
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed) << label;
  EXPECT_EQ(RewriteFile.mode(), DataFile::Mode::kWriting) << label;
  EXPECT_EQ(RewriteFile.name(), "zaloz.dat") << label;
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

TEST_F(FileSetTest, RotationPutsTheCopyInPlace) {
  for (bool stale_parking_file : {false, true}) {
    WriteRaw("zuvok.dat", "*old:\n-old\n");
    if (stale_parking_file) WriteRaw("temp.dat", "left over");
    EXPECT_TRUE(RotateTo("*new:\n-new\n"));
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n-new\n");
    EXPECT_EQ(KnowledgeFile.name(), "zuvok.dat");
    ExpectTheRotationsEndState(stale_parking_file ? "stale temp.dat" : "no temp.dat");
  }
}

// The copy takes the old file's permission bits whatever the umask, and
// its owner and group where the process may set them.
TEST_F(FileSetTest, RotationKeepsModeAndOwner) {
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0604}) {
    for (mode_t mask : {000, 022, 077}) {
      mode_t saved = ::umask(mask);
      WriteRaw("zuvok.dat", "*old:\n");
      ASSERT_EQ(::chmod("zuvok.dat", mode), 0);
      if (root) {
        ASSERT_EQ(::chown("zuvok.dat", 65534, 65534), 0);
      }
      EXPECT_TRUE(RotateTo("*new:\n"));
      ::umask(saved);
      struct stat status = StatusOf("zuvok.dat");
      EXPECT_EQ(status.st_mode & 07777, mode) << "umask " << mask;
      if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
      }
      EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n");
    }
  }
}

TEST_F(FileSetTest, RotationReplacesTheFileALinkLeadsTo) {
  ASSERT_EQ(::mkdir("shared", 0777), 0);
  WriteRaw("shared/knowledge", "*old:\n");
  ASSERT_EQ(::chmod("shared/knowledge", 0640), 0);
  ASSERT_EQ(::symlink("shared/knowledge", "zuvok.dat"), 0);
  EXPECT_TRUE(RotateTo("*new:\n"));
  EXPECT_TRUE(S_ISLNK(StatusOf("zuvok.dat").st_mode));
  EXPECT_EQ(ReadRaw("shared/knowledge"), "*new:\n");
  EXPECT_EQ(StatusOf("shared/knowledge").st_mode & 07777, 0640u);
  EXPECT_EQ(::rmdir("shared"), -1);  // not empty: only the knowledge file
  ::unlink("shared/knowledge");
  EXPECT_EQ(::rmdir("shared"), 0) << "a scratch copy was left beside the linked file";
  ExpectTheRotationsEndState("linked");
}

TEST_F(FileSetTest, RotationNeverWritesThroughAPlantedScratchLink) {
  WriteRaw("victim", "someone else's\n");
  ASSERT_EQ(::symlink("victim", "zaloz.dat"), 0);
  WriteRaw("zuvok.dat", "*old:\n");
  EXPECT_TRUE(RotateTo("*new:\n"));
  EXPECT_EQ(ReadRaw("victim"), "someone else's\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n");
  ExpectTheRotationsEndState("planted link");
}

// What may not be put in place stays as it was: an unreadable knowledge
// file, one replaced while the copy was made (an editor saving), a copy
// that could not be written whole.
TEST_F(FileSetTest, RotationLeavesTheOldFileWhenItMayNot) {
  ASSERT_EQ(::mkdir("zuvok.dat", 0777), 0);
  EXPECT_FALSE(RotateTo("\n"));
  EXPECT_TRUE(S_ISDIR(StatusOf("zuvok.dat").st_mode));
  ExpectTheRotationsEndState("directory");
  ::rmdir("zuvok.dat");

  WriteRaw("zuvok.dat", "*old:\n");
  KnowledgeFile.OpenForReading();
  while (!KnowledgeFile.AtEnd()) KnowledgeFile.ReadLine();
  OpenRewriteFile();
  RewriteFile.Put("*new:\n");
  WriteRaw("edited", "*edited:\n");
  ASSERT_EQ(::rename("edited", "zuvok.dat"), 0);
  EXPECT_FALSE(RotateKnowledgeFiles());
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*edited:\n");
  ExpectTheRotationsEndState("replaced meanwhile");
}

TEST_F(FileSetTest, RotationWithoutAKnowledgeFileEndsWithNone) {
  EXPECT_FALSE(RotateTo("\n"));
  EXPECT_FALSE(FileExists("zuvok.dat"));
  ExpectTheRotationsEndState("missing");
}

// A copy cut short by the file-size limit must not replace the knowledge
// file; the old one survives byte for byte.
TEST_F(FileSetTest, ACopyThatCouldNotBeWrittenIsDropped) {
  std::string knowledge = "*ahoj:\n";
  for (int i = 0; knowledge.size() < 20000; ++i) knowledge += "-odpoved cislo " + std::to_string(i) + "\n";
  WriteRaw("zuvok.dat", knowledge);
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{19999}}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit small = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      ::_exit(RotateTo(knowledge + "-ahoj ty\n") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << limit;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << "limit " << limit;
    EXPECT_EQ(FileSize("zaloz.dat"), 0) << "limit " << limit;
    EXPECT_FALSE(FileExists("temp.dat"));
  }
}

}  // namespace
}  // namespace zuvok
