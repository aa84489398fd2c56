// The data files as a set: binding, erasing and the rotation of the copy.
#include "store/file_set.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "store/learning.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

// Reads the knowledge file to its end and writes copy as the rewrite.
void PrepareCopy(const std::string& copy) {
  KnowledgeFile.OpenForReading();
  while (!KnowledgeFile.AtEnd()) KnowledgeFile.ReadRestOfLine();
  RewriteFile.OpenTruncated();
  RewriteFile.Put(copy);
}

TEST(BindDataFiles, NamesTheFilesAndTouchesNone) {
  ScratchDir dir;
  BindDataFiles();
  EXPECT_EQ(KnowledgeFile.name(), "zuvok.dat");
  EXPECT_EQ(DictionaryFile.name(), "dicdt.dat");
  EXPECT_EQ(RewriteFile.name(), "zaloz.dat");
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed);
  EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("dicdt.dat") || FileExists("zaloz.dat"));
}

TEST(ResetDatabase, EmptiesOrCreatesAllThree) {
  for (bool existing : {false, true}) {
    ScratchDir dir;
    BindDataFiles();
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

TEST(RotateKnowledgeFiles, PutsTheCopyInPlace) {
  for (bool stale_parking_file : {false, true}) {
    ScratchDir dir;
    BindDataFiles();
    WriteRaw("zuvok.dat", "*old:\n-old\n");
    if (stale_parking_file) WriteRaw("temp.dat", "left over");
    PrepareCopy("*new:\n-new\n");
    RotateKnowledgeFiles();
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n-new\n");
    EXPECT_EQ(FileSize("zaloz.dat"), 0);
    EXPECT_FALSE(FileExists("temp.dat")) << stale_parking_file;
    EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed);
    EXPECT_EQ(KnowledgeFile.name(), "zuvok.dat");
    EXPECT_EQ(RewriteFile.mode(), DataFile::Mode::kWriting);
    EXPECT_EQ(RewriteFile.name(), "zaloz.dat");
  }
}

TEST(RotateKnowledgeFiles, WithoutAKnowledgeFileEndsWithNone) {
  ScratchDir dir;
  BindDataFiles();
  PrepareCopy("\n");
  RotateKnowledgeFiles();
  EXPECT_FALSE(FileExists("zuvok.dat"));
  EXPECT_FALSE(FileExists("temp.dat"));
  EXPECT_EQ(FileSize("zaloz.dat"), 0);
}

TEST(RotateKnowledgeFiles, AnUnreadableKnowledgeFileIsLeftAlone) {
  ScratchDir dir;
  BindDataFiles();
  ASSERT_EQ(::mkdir("zuvok.dat", 0777), 0);  // opens, but every read fails
  PrepareCopy("\n");
  RotateKnowledgeFiles();
  struct stat status;
  ASSERT_EQ(::stat("zuvok.dat", &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(FileSize("zaloz.dat"), 0);
}

// A copy cut short by the file-size limit must not replace the knowledge
// file; the old one survives byte for byte.
TEST(RotateKnowledgeFiles, ACopyThatCouldNotBeWrittenIsDropped) {
  ScratchDir dir;
  std::string knowledge = "*ahoj:\n";
  for (int i = 0; knowledge.size() < 20000; ++i) knowledge += "-odpoved cislo " + std::to_string(i) + "\n";
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("zaloz.dat", "");
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{19999}}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit small = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      BindDataFiles();
      InsertAnswer("ahoj ty", "ahoj");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << limit;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << "limit " << limit;
    EXPECT_EQ(FileSize("zaloz.dat"), 0) << "limit " << limit;
    EXPECT_FALSE(FileExists("temp.dat"));
  }
}

}  // namespace
}  // namespace zuvok
