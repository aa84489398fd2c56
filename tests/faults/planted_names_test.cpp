// Names that another user plants in a shared directory, as root runs the
// owner of the data files and the other user: in a sticky directory open to
// everyone (1777) and in a group's directory (2775). Each planted name either
// leaves every line stored under a working lock, or nothing stored and that
// told; no byte is written to a file outside the directory that the owner
// did not link himself.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::KnownWords;
using testing::KnownWordsFiles;
using testing::LetterWord;
using testing::Lines;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

constexpr uid_t kOwner = 4251;
constexpr uid_t kOther = 4252;
constexpr gid_t kGroup = 4250;

std::function<void()> As(uid_t uid) {
  return [uid] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(uid) != 0) ::_exit(126);
  };
}

TEST(PlantedNames, StoreUnderALockOrNothingAndNeverThroughAnotherUsersLink) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run the owner and another user";
  struct Plant {
    const char* label;
    std::function<void()> plant;  // run as root in the directory; what it makes is the other user's
    bool only_in_a_group_directory;
  };
  auto own = [](const char* name) { ASSERT_EQ(::lchown(name, kOther, kGroup), 0) << name; };
  const Plant plants[] = {
      {"a hard link at zaloz.dat",
       [&] {
         WriteRaw("hers", "");
         own("hers");
         ASSERT_EQ(::link("hers", "zaloz.dat"), 0);
       },
       false},
      {"a FIFO at zaloz.dat",
       [&] {
         ASSERT_EQ(::mkfifo("zaloz.dat", 0666), 0);
         own("zaloz.dat");
       },
       false},
      {"a directory at zaloz.dat",
       [&] {
         ASSERT_EQ(::mkdir("zaloz.dat", 0777), 0);
         own("zaloz.dat");
       },
       false},
      {"her file 0666 at zaloz.dat",
       [&] {
         WriteRaw("zaloz.dat", "");
         ASSERT_EQ(::chmod("zaloz.dat", 0666), 0);
         own("zaloz.dat");
       },
       false},
      {"her file 0000 at zaloz.dat",
       [&] {
         WriteRaw("zaloz.dat", "");
         ASSERT_EQ(::chmod("zaloz.dat", 0), 0);
         own("zaloz.dat");
       },
       false},
      {"her symlink at zaloz.dat",
       [&] {
         ASSERT_EQ(::symlink("../outside/his.txt", "zaloz.dat"), 0);
         own("zaloz.dat");
       },
       false},
      {"her symlink at zuvok.dat",
       [&] {
         ASSERT_EQ(::unlink("zuvok.dat"), 0);
         ASSERT_EQ(::symlink("../outside/his.txt", "zuvok.dat"), 0);
         own("zuvok.dat");
       },
       true},
      {"her symlink at dicdt.dat",
       [&] {
         ASSERT_EQ(::unlink("dicdt.dat"), 0);
         ASSERT_EQ(::symlink("../outside/his.txt", "dicdt.dat"), 0);
         own("dicdt.dat");
       },
       true},
  };
  const std::string knowledge = "*ahoj:\n-ahoj svet\n", dictionary = "ahoj:1\n";
  const std::string his = "*ahoj:\n-his own file\n";
  int runs = 0;
  for (mode_t directory_mode : {mode_t{01777}, mode_t{02775}}) {
    for (const Plant& p : plants) {
      if (p.only_in_a_group_directory && directory_mode == 01777) continue;
      const std::string label = std::string(p.label) + (directory_mode == 01777 ? ", 1777" : ", 2775");
      ScratchDir dir;
      ASSERT_EQ(::chmod(".", 0755), 0);
      ASSERT_EQ(::mkdir("outside", 0755), 0);
      WriteRaw("outside/his.txt", his);
      ASSERT_EQ(::chown("outside/his.txt", kOwner, kGroup), 0);
      ASSERT_EQ(::mkdir("shared", 0), 0);
      ASSERT_EQ(::chown("shared", 0, kGroup), 0);
      ASSERT_EQ(::chmod("shared", directory_mode), 0);
      const std::string binary = testing::CopyForOtherUsers(dir.path());
      ASSERT_EQ(::chdir("shared"), 0);
      WriteRaw("zuvok.dat", knowledge);
      WriteRaw("dicdt.dat", dictionary);
      for (const char* name : {"zuvok.dat", "dicdt.dat"}) {
        ASSERT_EQ(::chown(name, kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(name, 0644), 0);
      }
      p.plant();
      ProgramRun run(dir.path() + "/shared", As(kOwner), {binary});
      run.Write("Jano\nahoj 1\nnove slovo\nq\n");
      ProgramResult result = run.Finish(10000);
      ASSERT_EQ(::chdir(dir.path().c_str()), 0);
      ASSERT_TRUE(result.exited) << label << ": the conversation waited";
      EXPECT_EQ(result.exit_status, 0) << label;
      EXPECT_EQ(ReadRaw("outside/his.txt"), his) << label << ": written through her link";
      const std::string now = ReadRaw("shared/zuvok.dat"), words = ReadRaw("shared/dicdt.dat");
      const bool all_stored =
          now == "*ahoj:\n-ahoj 1\n-ahoj svet\n*nove:\n-nove slovo\n*slovo:\n-nove slovo\n" &&
          words == "ahoj:1\nnove:1\nslovo:1\n";
      const bool none_stored = (now == knowledge || now == his) && (words == dictionary || words == his);
      EXPECT_TRUE(all_stored || none_stored) << label << ":\n" << now << "---\n" << words;
      if (all_stored) {
        EXPECT_EQ(result.err, "") << label;
      } else {
        EXPECT_NE(result.err, "") << label << ": nothing stored, and nothing said";
      }
      ++runs;
    }
  }
  std::cout << runs << " planted names tried\n";
}

// --init tells of every data file that it cannot make or use: her FIFO at
// the lock file and her link at the dictionary both, and makes nothing
// through them.
TEST(PlantedNames, InitTellsOfEveryFileInTheWay) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run the owner and another user";
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 0755), 0);
  ASSERT_EQ(::mkdir("outside", 0755), 0);
  WriteRaw("outside/his.txt", "his\n");
  ASSERT_EQ(::chown("outside/his.txt", kOwner, kGroup), 0);
  ASSERT_EQ(::mkdir("shared", 01777), 0);
  ASSERT_EQ(::chmod("shared", 01777), 0);
  const std::string binary = testing::CopyForOtherUsers(dir.path());
  WriteRaw("shared/zuvok.dat", "");
  ASSERT_EQ(::chown("shared/zuvok.dat", kOwner, kGroup), 0);
  ASSERT_EQ(::mkfifo("shared/zaloz.dat", 0666), 0);
  ASSERT_EQ(::symlink("../outside/his.txt", "shared/dicdt.dat"), 0);
  for (const char* name : {"shared/zaloz.dat", "shared/dicdt.dat"})
    ASSERT_EQ(::lchown(name, kOther, kGroup), 0);
  ProgramRun run(dir.path() + "/shared", As(kOwner), {binary, "--init"});
  ProgramResult result = run.Finish(10000);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("zuvok: zaloz.dat: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("zuvok: dicdt.dat: a symbolic link of another user"), std::string::npos)
      << result.err;
  EXPECT_EQ(ReadRaw("outside/his.txt"), "his\n");
}

// A knowledge file kept in a sticky directory open to everyone, which two
// working directories of its owner share through links, beside a lock file
// that another user planted there and holds: the lock file is passed over,
// as nobody who may not write the knowledge file must make its writers
// wait, and the writers of both directories still take turns on the
// knowledge file's own lock, so that every line of both is stored exactly
// once, none refused, none waiting for her. Once she also holds a read
// lock of the knowledge file, which keeps its writers from locking it, no
// lock is left that they share: nothing is stored, and that is told.
TEST(PlantedNames, ALockFilePlantedBesideASharedKnowledgeFileLeavesItsWritersTakingTurns) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run the owner and another user";
  constexpr int kLines = 40, kKnown = 20;
  struct Plant {
    const char* label;
    std::function<void()> plant;  // run in the shared directory
    bool held;                    // she holds a flock on it
  };
  auto own = [](const char* name) { ASSERT_EQ(::lchown(name, kOther, kGroup), 0) << name; };
  const Plant plants[] = {
      {"her file 0666",
       [&] {
         WriteRaw("zaloz.dat", "");
         ASSERT_EQ(::chmod("zaloz.dat", 0666), 0);
         own("zaloz.dat");
       },
       true},
      {"her file 0000",
       [&] {
         WriteRaw("zaloz.dat", "");
         ASSERT_EQ(::chmod("zaloz.dat", 0), 0);
         own("zaloz.dat");
       },
       true},
      {"a hard link to her file",
       [&] {
         WriteRaw("hers", "");
         ASSERT_EQ(::chmod("hers", 0644), 0);
         own("hers");
         ASSERT_EQ(::link("hers", "zaloz.dat"), 0);
       },
       true},
      {"her FIFO",
       [&] {
         ASSERT_EQ(::mkfifo("zaloz.dat", 0666), 0);
         own("zaloz.dat");
       },
       false},
  };
  const KnownWords files = KnownWordsFiles(kKnown, 1u << 20);
  const std::vector<std::string>& known = files.words;
  const std::string &knowledge = files.knowledge, &dictionary = files.dictionary;
  // Line n of both directories: two known words, every other line with a
  // new word between them.
  const char* directories[] = {"A", "C"};
  std::vector<std::vector<std::string>> typed(2);
  for (int d = 0; d < 2; ++d) {
    for (int i = 0; i < kLines; ++i) {
      const int n = d * kLines + i;
      const std::string& a = known[n % kKnown];
      const std::string& b = known[(n % kKnown + n / kKnown + 1) % kKnown];
      typed[d].push_back(i % 2 == 1 ? a + " nov" + LetterWord(n, 3) + " " + b : a + " " + b);
    }
  }
  for (const Plant& p : plants) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(".", 0755), 0);
    ASSERT_EQ(::mkdir("shared", 01777), 0);
    ASSERT_EQ(::chmod("shared", 01777), 0);
    const std::string binary = testing::CopyForOtherUsers(dir.path());
    WriteRaw("shared/zuvok.dat", knowledge);
    ASSERT_EQ(::chown("shared/zuvok.dat", kOwner, kGroup), 0);
    ASSERT_EQ(::chmod("shared/zuvok.dat", 0644), 0);
    for (const char* d : directories) {
      const std::string here = d;
      ASSERT_EQ(::mkdir(d, 0755), 0);
      ASSERT_EQ(::symlink("../shared/zuvok.dat", (here + "/zuvok.dat").c_str()), 0);
      WriteRaw(here + "/dicdt.dat", dictionary);
      for (const std::string& name : {here, here + "/zuvok.dat", here + "/dicdt.dat"})
        ASSERT_EQ(::lchown(name.c_str(), kOwner, kGroup), 0) << name;
    }
    ASSERT_EQ(::chdir("shared"), 0);
    p.plant();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    int held = -1;
    if (p.held) {
      held = ::open("shared/zaloz.dat", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0) << p.label;
      ASSERT_EQ(::flock(held, LOCK_EX), 0) << p.label;
    }
    std::vector<std::unique_ptr<ProgramRun>> runs;
    std::vector<std::thread> typists;
    for (int d = 0; d < 2; ++d) {
      runs.push_back(std::make_unique<ProgramRun>(dir.path() + "/" + directories[d], As(kOwner),
                                                  std::vector<std::string>{binary}));
      // Each line typed once the one before is answered.
      typists.emplace_back([&typed, d, run = runs.back().get()] {
        run->Write("Jano\n");
        for (size_t i = 0; i < typed[d].size(); ++i) {
          run->Write(typed[d][i] + "\n");
          if (!run->WaitForOutputCounting("Jano >", i + 2, 20000)) break;
        }
        run->Write("q\n");
      });
    }
    for (std::thread& typist : typists) typist.join();
    for (auto& run : runs) {
      ProgramResult result = run->Finish(20000);
      ASSERT_TRUE(result.exited) << p.label << ": waited for her lock";
      EXPECT_EQ(result.exit_status, 0) << p.label;
      EXPECT_EQ(result.err, "") << p.label;
    }
    if (held >= 0) ::close(held);
    const std::string now = ReadRaw("shared/zuvok.dat");
    EXPECT_TRUE(testing::WholeLines(now)) << p.label;
    for (int d = 0; d < 2; ++d) {
      const std::string words = ReadRaw(std::string(directories[d]) + "/dicdt.dat");
      EXPECT_TRUE(testing::EveryEntryHasItsBlock(words, now)) << p.label;
      for (const std::string& entry : Lines(words)) {
        const std::string word = entry.substr(0, entry.rfind(':'));
        EXPECT_EQ(testing::Count(now, "*" + word + ":\n"), 1u) << p.label << ": key lines of " << word;
      }
      for (size_t i = 0; i < typed[d].size(); ++i) {
        const std::string& line = typed[d][i];
        EXPECT_EQ(testing::Count(now, "\n-" + line + "\n"), i % 2 == 1 ? 3u : 2u) << p.label << ": " << line;
      }
    }

    // Her read lock of the knowledge file, kept through the exec of sleep.
    auto read_lock = [dir = dir.path()] {
      As(kOther)();
      const int fd = ::open((dir + "/shared/zuvok.dat").c_str(), O_RDONLY);
      struct flock whole = {};
      whole.l_type = F_RDLCK;
      whole.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0) ::_exit(125);
    };
    ProgramRun holder(dir.path() + "/shared", read_lock, {"/bin/sleep", "30"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const int fd = ::open("shared/zuvok.dat", O_RDONLY | O_CLOEXEC);
      struct flock whole = {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
      if (fd >= 0) ::close(fd);
      if (locked) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.label << ": her read lock never came";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProgramRun refused(dir.path() + "/A", As(kOwner), {binary});
    refused.Write("Jano\n" + known[0] + " cudzie\n" + known[1] + " " + known[2] + "\nq\n");
    ProgramResult result = refused.Finish(20000);
    ASSERT_TRUE(result.exited) << p.label << ": waited for her read lock";
    EXPECT_EQ(result.exit_status, 0) << p.label;
    EXPECT_EQ(result.err,
              "zuvok: " + dir.path() + "/shared/zaloz.dat: belongs to another user; nothing is stored\n")
        << p.label;
    EXPECT_EQ(ReadRaw("shared/zuvok.dat"), now) << p.label;
  }
}

}  // namespace
}  // namespace zuvok
