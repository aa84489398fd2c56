// Faults of a store seen from outside: readers that must not repair,
// lock files planted by a third user, another program's change or save at
// the moment of the exchange, a sync that fails, a file-size limit that
// only the dictionary's entries meet, and the leftover copies of others.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::NoLeakCheck;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::UsableStrace;
using testing::WriteRaw;
using Clock = std::chrono::steady_clock;

const char kChangedWhileRead[] =
    "zuvok: zuvok.dat: changed by another program while it was read; the line is not stored\n";
const char kReplaced[] =
    "zuvok: zuvok.dat: replaced by another program while it was rewritten; the line is not stored\n";

// Whether a name beginning with prefix is in the working directory.
bool NameWithPrefix(const std::string& prefix) {
  DIR* entries = ::opendir(".");
  if (!entries) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(entries))
    found = found || std::string(entry->d_name).starts_with(prefix);
  ::closedir(entries);
  return found;
}

// Waits up to timeout for the copy of a rewrite to get its name, which it
// gets just before the exchange.
bool WaitForTheCopysName(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!NameWithPrefix("zuvok.dat.zaloz-")) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The readers (--stats, --show, a conversation that does not learn) leave a
// tail of NUL bytes that a power cut left to the next writer: not a byte
// of either file changes.
TEST(Readers, LeaveTheTailsOfAPowerCut) {
  const std::string knowledge = std::string("*pes:\n-pes\n") + std::string(4, '\0');
  const std::string dictionary = std::string("pes:1\n") + std::string(2, '\0');
  const std::vector<std::vector<std::string>> readers = {{"--stats"}, {"--show", "pes"}, {"-n"}};
  for (const auto& args : readers) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", dictionary);
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    ProgramResult result = testing::RunZuvokWith(args, "Jano\npes tu\nq\n");
    ASSERT_TRUE(result.exited) << args[0];
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << args[0];
    EXPECT_EQ(ReadRaw("dicdt.dat"), dictionary) << args[0];
  }
  // A writer takes them back.
  ScratchDir dir;
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
  ProgramResult result = testing::RunZuvok("Jano\nmacka\nq\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*pes:\n-pes\n*macka:\n-macka\n") << result.err;
  EXPECT_EQ(ReadRaw("dicdt.dat"), "pes:1\nmacka:1\n");
}

// In a shared directory (mode 1777) whose data files a user owns with mode
// 0644, a third user plants an empty lock file of mode 0600 before any
// Zuvok ran: it is his, who may not write the data files, and the owner may
// not replace it in the sticky directory, so no lock can be had that only
// the writers hold. Nothing is stored, and that is said once.
TEST(PlantedLockFile, OfAUserWhoMayNotWriteStopsTheStore) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run the owner and a third user";
  constexpr uid_t kOwner = 4243;
  constexpr uid_t kThird = 4244;
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 01777), 0);
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  for (const char* name : {"zuvok.dat", "dicdt.dat"}) {
    ASSERT_EQ(::chown(name, kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(name, 0644), 0);
  }
  WriteRaw("zaloz.dat", "");
  ::chmod("zaloz.dat", 0600);  // as the program leaves it
  ASSERT_EQ(::chown("zaloz.dat", kThird, kThird), 0);
  ASSERT_EQ(::chmod("zaloz.dat", 0600), 0);
  const std::string binary = testing::CopyForOtherUsers(dir.path());
  ProgramRun run(dir.path(),
                 [] {
                   if (::setgroups(0, nullptr) != 0 || ::setgid(kOwner) != 0 || ::setuid(kOwner) != 0)
                     ::_exit(126);
                 },
                 {binary});
  run.Write("Jano\nahoj ty\nnove\nq\n");
  ProgramResult result = run.Finish(10000);
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_EQ(result.err, "zuvok: zaloz.dat: belongs to another user; nothing is stored\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj svet\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n");
}

// Another program acts on the knowledge file while the exchange that puts
// the copy in place is stretched by strace: a write in place that keeps the
// size (only its time of modification tells), or a save by rename where the
// file system has no exchange (the check before the rename must see it).
// Either is told, and the other program's text is what stays.
TEST(AtTheExchange, AnotherProgramsChangeIsKept) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the exchange cannot be stretched";
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  struct Case {
    const char* label;
    const char* inject;
    std::function<void()> change;
    std::string after;
    const char* told;
  };
  const Case cases[] = {
      {"a write in place of the same size", "inject=renameat2:delay_enter=1000000:when=1",
       [] {
         const int fd = ::open("zuvok.dat", O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "E", 1, 15), 1);
         ::close(fd);
       },
       "*ahoj:\n-ahoj svEt\n", kChangedWhileRead},
      {"a save by rename, without an exchange", "inject=renameat2:error=EINVAL:delay_enter=1000000:when=1",
       [] {
         WriteRaw("saved.tmp", "*ahoj:\n-saved\n");
         ASSERT_EQ(::rename("saved.tmp", "zuvok.dat"), 0);
       },
       "*ahoj:\n-saved\n", kReplaced},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    ProgramRun run(dir.path(), NoLeakCheck,
                   {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e", c.inject,
                    testing::ZuvokBinary()});
    run.Write("Jano\nahoj tu\nq\n");
    ASSERT_TRUE(WaitForTheCopysName(std::chrono::seconds(10))) << c.label;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // within the stretched exchange
    c.change();
    ProgramResult result = run.Finish();
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label;
    EXPECT_EQ(result.err, c.told) << c.label;
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.after) << c.label;
    EXPECT_FALSE(NameWithPrefix("zuvok.dat.zaloz-")) << c.label;
  }
}

// The same change in place, where giving the other program's file its name
// back fails: neither file is removed, the user is told where the other one
// is, and no later rewrite takes it for a leftover copy.
TEST(AtTheExchange, AFailedSwapBackKeepsBothFilesAndTellsWhere) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the exchange cannot be made to fail";
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  ::chmod("zaloz.dat", 0600);
  // The copy's naming stretched, the exchange back refused.
  ProgramRun run(dir.path(), NoLeakCheck,
                 {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat,renameat2", "-e",
                  "inject=linkat:delay_exit=1000000:when=1", "-e", "inject=renameat2:error=EIO:when=2",
                  testing::ZuvokBinary()});
  run.Write("Jano\nahoj tu\n");
  ASSERT_TRUE(WaitForTheCopysName(std::chrono::seconds(10)));
  const int fd = ::open("zuvok.dat", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "E", 1, 15), 1);
  ::close(fd);
  run.Write("q\n");
  ProgramResult result = run.Finish();
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename();
    if (name.starts_with("zuvok.dat.saved-")) kept = name;
  }
  ASSERT_FALSE(kept.empty()) << result.err;
  EXPECT_EQ(ReadRaw(kept), "*ahoj:\n-ahoj svEt\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj tu\n-ahoj svet\n");
  EXPECT_EQ(result.err,
            "zuvok: zuvok.dat: changed by another program while it was rewritten, and could not be "
            "put back (Input/output error); that program's file is zuvok.dat.saved-" +
                kept.substr(kept.size() - 6) + "\n");
  // An hour later, the next rewrite leaves it.
  const struct timeval long_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimes(kept.c_str(), long_ago), 0);
  ASSERT_EQ(testing::RunZuvok("Jano\nahoj znova\nq\n").exit_status, 0);
  EXPECT_TRUE(testing::FileExists(kept));
}

// A sync that fails with EIO: the copy of an answered line, or the append
// of a new word's block. The knowledge file stays as it was, the
// dictionary names no new word, and the failure is told.
TEST(FailedSync, LeavesTheKnowledgeFileAsItWasAndIsTold) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": no sync can be made to fail";
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  for (const char* line : {"ahoj tu", "novy"}) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    ProgramRun run(dir.path(), NoLeakCheck,
                   {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                    "inject=fdatasync:error=EIO:when=1", testing::ZuvokBinary()});
    run.Write("Jano\n" + std::string(line) + "\nq\n");
    ProgramResult result = run.Finish();
    ASSERT_TRUE(result.exited && result.exit_status == 0) << line;
    EXPECT_NE(result.err.find(": Input/output error\n"), std::string::npos) << line << ": " << result.err;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << line;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n") << line;
    EXPECT_FALSE(NameWithPrefix("zuvok.dat.zaloz-")) << line;
  }
}

// A file-size limit just above the dictionary (5 bytes, less than the entry
// of one new word): the room reserved for the entries meets the limit, and
// the line is refused whole, the new word's block included.
TEST(FileSizeLimit, FiveBytesAboveTheDictionaryStoresNothingHalf) {
  const std::string dictionary = std::string(10225, 'w') + ":1\nahoj:1\n";
  ASSERT_EQ(dictionary.size(), 10235u);
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
  WriteRaw("dicdt.dat", dictionary);
  WriteRaw("zaloz.dat", "");
  ::chmod("zaloz.dat", 0600);  // as the program leaves it
  WriteRaw("script.txt", "Jano\nnov\nq\n");
  ProgramRun run(dir.path(), testing::InputFrom("script.txt"),
                 {"/bin/sh", "-c", "ulimit -f 10 && exec \"$0\"", testing::ZuvokBinary()});
  ProgramResult result = run.Finish();
  ASSERT_TRUE(result.exited && result.exit_status == 0) << "signal " << result.signal;
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), dictionary);
  EXPECT_EQ(result.err, "zuvok: dicdt.dat: File too large\n");
}

// An old copy left by another user's Zuvok (killed between the naming and
// the exchange) is his: the rewrite removes only the process's own.
TEST(LeftoverCopies, OfAnotherUserAreKept) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to give a copy to another user";
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  ::chmod("zaloz.dat", 0600);  // as the program leaves it
  const char* const names[] = {"zuvok.dat.zaloz-k3Xq9z", "zuvok.dat.zaloz-m4Yr0w"};
  for (const char* name : names) {
    WriteRaw(name, "*ahoj:\n");
    const struct timeval long_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(name, long_ago), 0);
  }
  ASSERT_EQ(::chown(names[1], testing::kNobody, testing::kNobody), 0);
  ProgramResult result = testing::RunZuvok("Jano\nahoj ty\nq\n");
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj ty\n-ahoj svet\n");
  EXPECT_FALSE(testing::FileExists(names[0])) << "the process's own";
  EXPECT_TRUE(testing::FileExists(names[1])) << "another user's";
}

}  // namespace
}  // namespace zuvok
