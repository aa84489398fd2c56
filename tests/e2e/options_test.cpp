// The options that set up and choose the data files, --init and -C, and the
// lock of the data files that every option takes, driven through pipes in a fresh
// directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;
using testing::ZuvokBinary;

using testing::RunZuvokWith;

std::string Label(const std::vector<std::string>& args) {
  std::string label;
  for (const std::string& arg : args) label += arg + " ";
  return label;
}

mode_t ModeOf(const std::string& name) {
  struct stat status = {};
  ::lstat(name.c_str(), &status);
  return status.st_mode;
}

const char* const kNames[] = {"zuvok.dat", "dicdt.dat", "zaloz.dat"};
const std::string kAllThere = "zuvok: the data files are there already; none was changed\n";

// Every mix of files present and missing: the missing ones are made empty,
// for their owner only, whatever the umask allows beyond, and the others
// keep every byte;
// the lock file, the program's own, is always left empty. Where the
// knowledge file is there, the lock makes its file first.
TEST(Init, MakesWhatIsMissingAndEmptiesNothing) {
  const std::string contents[] = {"*ahoj:\n-ahoj\n", "ahoj:1\n", "x"};
  for (int present = 0; present < 8; ++present) {
    ScratchDir dir;
    for (int i = 0; i < 3; ++i) {
      if (present & (1 << i)) WriteRaw(kNames[i], contents[i]);
    }
    ProgramResult result = RunZuvokWith({"--init"}, "", [] { ::umask(022); });
    const std::string label = "present " + std::to_string(present);
    EXPECT_TRUE(result.exited && result.exit_status == 0) << label << ": " << result.err;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.err, (present & 3) == 3 ? kAllThere : "") << label;
    EXPECT_EQ(FileSize("zaloz.dat"), 0) << label;
    if (!(present & 4)) {
      EXPECT_EQ(ModeOf("zaloz.dat"), S_IFREG | 0600) << label;
    }
    for (int i = 0; i < 2; ++i) {
      if (present & (1 << i)) {
        EXPECT_EQ(ReadRaw(kNames[i]), contents[i]) << label << ", " << kNames[i];
      } else {
        EXPECT_EQ(FileSize(kNames[i]), 0) << label << ", " << kNames[i];
        EXPECT_EQ(ModeOf(kNames[i]), S_IFREG | 0600) << label << ", " << kNames[i];
      }
    }
    EXPECT_FALSE(FileExists("temp.dat")) << label;
  }
}

// --init keeps what is typed private, as a shell keeps its history: the
// files it makes are their owner's alone, whatever the umask allows beyond
// (and less where it takes from the owner too). "rewrite" in a
// conversation makes them as ever, 0666 less the umask. Through pipes
// --init says nothing of what it made.
TEST(Init, PrivateFilesWhereRewriteKeepsTheUmask) {
  struct Case {
    bool init;
    mode_t umask;
    mode_t mode;  // of the knowledge file and the dictionary
  };
  const Case cases[] = {{true, 022, 0600},  {true, 0, 0600},    {true, 077, 0600},
                        {true, 0277, 0400}, {false, 022, 0644}, {false, 0, 0666}};
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string label =
        std::string(c.init ? "--init" : "rewrite") + ", umask " + std::to_string(c.umask);
    ProgramResult result = c.init ? RunZuvokWith({"--init"}, "", [&] { ::umask(c.umask); })
                                  : RunZuvokWith({}, "Jano\nrewrite\nano\nq\n", [&] { ::umask(c.umask); });
    EXPECT_TRUE(result.exited && result.exit_status == 0) << label;
    EXPECT_EQ(result.err, "") << label;
    for (const char* name : {"zuvok.dat", "dicdt.dat"}) {
      EXPECT_EQ(ModeOf(name), S_IFREG | c.mode) << label << ", " << name;
    }
  }
}

// After --init, the first conversation learns from its first line on.
TEST(Init, ThenAConversationLearnsAtOnce) {
  ScratchDir dir;
  ASSERT_EQ(RunZuvokWith({"--init"}).exit_status, 0);
  ProgramResult result = RunZuvokWith({}, "Jano\nahoj svet\nahoj ty\nq\n");
  EXPECT_TRUE(result.exited && result.exit_status == 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nsvet:1\n");
}

// Links and other files in the places of data files.
TEST(Init, LinksAndOtherFiles) {
  {
    ScratchDir dir;  // a knowledge file kept elsewhere, not made yet: made there
    ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(::symlink("elsewhere/k.dat", "zuvok.dat"), 0);
    ProgramResult result = RunZuvokWith({"--init"});
    EXPECT_TRUE(result.exited && result.exit_status == 0) << result.err;
    EXPECT_TRUE(S_ISLNK(ModeOf("zuvok.dat")));
    EXPECT_EQ(FileSize("elsewhere/k.dat"), 0);
  }
  {
    ScratchDir dir;  // a scratch link is the program's own name: replaced, never followed
    ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(::symlink("elsewhere/z", "zaloz.dat"), 0);
    ProgramResult result = RunZuvokWith({"--init"});
    EXPECT_TRUE(result.exited && result.exit_status == 0) << result.err;
    EXPECT_EQ(ModeOf("zaloz.dat") & S_IFMT, S_IFREG);
    EXPECT_FALSE(FileExists("elsewhere/z"));
  }
  {
    ScratchDir dir;  // a directory is there, but is no data file: told, and the others made
    ASSERT_EQ(::mkdir("dicdt.dat", 0755), 0);
    ProgramResult result = RunZuvokWith({"--init"});
    EXPECT_TRUE(result.exited && result.exit_status == 1);
    EXPECT_EQ(result.err, "zuvok: dicdt.dat: not a regular file\n");
    EXPECT_EQ(FileSize("zuvok.dat"), 0);
    EXPECT_EQ(FileSize("zaloz.dat"), 0);
  }
}

// In a directory that the user may not write, each file that cannot be
// made is told. Root is not stopped by permission bits: as root, the
// program runs as nobody.
TEST(Init, InADirectoryThatMayNotBeWritten) {
  ScratchDir dir;
  std::filesystem::copy_file(ZuvokBinary(), "zuvok");  // where nobody may run it
  ASSERT_EQ(::chmod(".", 0555), 0);
  ProgramRun run(dir.path(), testing::BecomeNobodyIfRoot, {"./zuvok", "--init"});
  ProgramResult result = run.Finish();
  ::chmod(".", 0700);
  EXPECT_TRUE(result.exited && result.exit_status == 1) << result.exit_status;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "zuvok: zuvok.dat: Permission denied\nzuvok: dicdt.dat: Permission denied\n"
            "zuvok: zaloz.dat: Permission denied\n");
  for (const char* name : kNames) EXPECT_FALSE(FileExists(name)) << name;
}

// -C works in the directory as if the program had been started there, for
// every mode: the data files, and the FILEs of --learn, are found there,
// and nothing is written where it was started. Each -C goes on from the
// one before.
TEST(DirectoryOption, EveryModeWorksThere) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;  // a prefix of standard output
    std::string knowledge;
  };
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  const std::string greeting = "Kto ma to budi ? Jano >";
  const Case cases[] = {
      {{"-C", "a/b"},
       "Jano\nnove slovo\nq\n",
       greeting,
       knowledge + "*nove:\n-nove slovo\n*slovo:\n-nove slovo\n"},
      {{"-C", "a", "-C", "b"}, "Jano\nnove\nq\n", greeting, knowledge + "*nove:\n-nove\n"},
      {{"--directory=a/b", "--no-learn"}, "Jano\nnove\nq\n", greeting, knowledge},
      {{"-C", "a/b", "--init"}, "", "", knowledge},
      {{"-C", "a/b", "--learn", "text.txt"}, "", "", "*ahoj:\n-ahoj ty\n-ahoj svet\n"},
      {{"-C", "a/b", "--learn"}, "ahoj ja\n", "", "*ahoj:\n-ahoj ja\n-ahoj svet\n"},
      {{"-C", "a/b", "--forget", "ahoj svet"}, "", "1\n", "*ahoj:\n"},
      {{"-C", "a/b", "--stats"}, "", "words        1\n", knowledge},
      {{"-C", "a/b", "--show", "ahoj"}, "", "ahoj: answered (kind 1), 1 answer\nahoj svet\n", knowledge},
      {{"-C", "a/b", "--version"}, "", "zuvok 1.0.0\n", knowledge},
      {{"-C", "a/b", "--help"}, "", "Usage: zuvok ", knowledge},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directories("a/b");
    WriteRaw("a/b/zuvok.dat", knowledge);
    WriteRaw("a/b/dicdt.dat", "ahoj:1\n");
    WriteRaw("a/b/text.txt", "ahoj ty\n");
    WriteRaw("text.txt", "ahoj nie odtialto\n");
    ProgramResult result = RunZuvokWith(c.args, c.input);
    const std::string label = Label(c.args);
    EXPECT_TRUE(result.exited && result.exit_status == 0) << label << ": " << result.err;
    EXPECT_TRUE(result.out.starts_with(c.out)) << label << ": " << result.out;
    EXPECT_EQ(ReadRaw("a/b/zuvok.dat"), c.knowledge) << label;
    for (const char* name : kNames) EXPECT_FALSE(FileExists(name)) << label << ", " << name;
  }
}

// A DIR that is not there or is no directory: told, status 1, and nothing
// else is done.
TEST(DirectoryOption, ADirectoryThatCannotBeEntered) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-C", "missing"}, "zuvok: missing: No such file or directory\n"},
      {{"-C", "missing", "--init"}, "zuvok: missing: No such file or directory\n"},
      {{"--directory=afile", "--init"}, "zuvok: afile: Not a directory\n"},
      {{"-C", "a", "-C", "missing", "--stats"}, "zuvok: a/missing: No such file or directory\n"},
      {{"-C", "a/", "-C", "missing", "--stats"}, "zuvok: a/missing: No such file or directory\n"},
      {{"-C", "a", "-C", "/missing-here", "--stats"}, "zuvok: /missing-here: No such file or directory\n"},
      {{"-C", "afile", "-n"}, "zuvok: afile: Not a directory\n"},
      {{"-C", "afile", "--learn"}, "zuvok: afile: Not a directory\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("a", 0755), 0);
    WriteRaw("afile", "");
    ProgramResult result = RunZuvokWith(c.args, "Jano\nrewrite\nano\nq\n");
    const std::string label = Label(c.args);
    EXPECT_TRUE(result.exited && result.exit_status == 1) << label;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.err, c.err) << label;
    for (const char* name : kNames) {
      EXPECT_FALSE(FileExists(name) || FileExists(std::string("a/") + name)) << label << ", " << name;
    }
  }
}

// Every option waits for the lock of the data files that a conversation
// holds while it stores a line, and does its work once the lock is free.
TEST(Options, WaitForTheDataFilesLock) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::function<bool(const ProgramRun&)> done;
  };
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  const Case cases[] = {
      {{"--init"}, "", [](const ProgramRun&) { return FileExists("dicdt.dat"); }},
      {{"--learn", "text.txt"}, "", [&](const ProgramRun&) { return ReadRaw("zuvok.dat") != knowledge; }},
      {{"--forget", "ahoj svet"}, "", [&](const ProgramRun&) { return ReadRaw("zuvok.dat") != knowledge; }},
      {{"--stats"}, "", [](const ProgramRun& run) { return !run.out().empty(); }},
      {{"--show", "ahoj"}, "", [](const ProgramRun& run) { return !run.out().empty(); }},
      {{"-n"},
       "Jano\nahoj",
       [](const ProgramRun& run) { return run.out().find(">ahoj svet\n") != std::string::npos; }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", knowledge);
    if (c.args[0] != "--init") WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("text.txt", "ahoj text\n");
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    std::string input = c.input;
    for (int i = 0; i < 30 && !input.empty(); ++i) input += "\nahoj";  // a reply, whatever the draws
    const std::string label = Label(c.args);
    int held = ::open("zaloz.dat", O_RDONLY | O_CLOEXEC);  // the child must not hold it too
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), ZuvokBinary());
    ProgramRun run(dir.path(), {}, argv);
    run.Write(input);
    run.WaitForOutput("never printed", 500);
    EXPECT_FALSE(c.done(run)) << label << ": done while another held the lock";
    ::close(held);
    ProgramResult result = run.Finish();
    EXPECT_TRUE(result.exited) << label;
    EXPECT_TRUE(c.done(run)) << label << ": not done once the lock was free: " << result.err;
  }
}

}  // namespace
}  // namespace zuvok
