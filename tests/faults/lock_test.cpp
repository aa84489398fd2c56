// Who can make a Zuvok wait: only a process that may write the data files.
// Another user who may only read them holds whatever lock he can take and
// no Zuvok waits; a writer that was stopped makes a conversation wait, and
// at a terminal the wait is told.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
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
using testing::LockHeldOn;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;
using Clock = std::chrono::steady_clock;

const char kWaiting[] = "zuvok: .: waiting for another Zuvok that is using the data files in this directory";

std::string FlockProgram() {
  for (const char* path : {"/usr/bin/flock", "/bin/flock"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// Waits up to timeout for condition; whether it came.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether a process holds an fcntl lock (POSIX or of an open file
// description) on path that stands in the way of a write lock.
bool RecordLockHeldOn(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// In a shared directory (mode 1777) whose data files root owns, nobody
// takes every lock that he can: flock on the lock file (which he may not
// even open, once a Zuvok has used it, whatever mode an older version gave
// it), on the directory, on the knowledge file and on the dictionary (which
// he may read), and an fcntl read lock on the knowledge file. A
// conversation, --learn and --forget of root all end at once, with every
// line stored.
TEST(Lock, AUserWhoMayNotWriteMakesNobodyWait) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run a lock holder as another user (nobody)";
  const std::string flock = FlockProgram();
  if (flock.empty()) GTEST_SKIP() << "flock(1) of util-linux is not installed";
  struct Case {
    const char* held;
    bool old_lock_file;        // zaloz.dat as an older version left it, readable by all
    bool record_lock = false;  // fcntl F_RDLCK, which a reader may take, instead of flock
  };
  for (const Case& c : {Case{"zaloz.dat", false}, Case{"zaloz.dat", true}, Case{".", false},
                        Case{"zuvok.dat", false}, Case{"dicdt.dat", false}, Case{"zuvok.dat", false, true}}) {
    const char* held = c.held;
    ScratchDir dir;
    ASSERT_EQ(::chmod(".", 01777), 0);
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("dicdt.dat", "ahoj:1\n");
    ASSERT_EQ(::chmod("zuvok.dat", 0644), 0);
    ASSERT_EQ(::chmod("dicdt.dat", 0644), 0);
    if (c.old_lock_file) {
      WriteRaw("zaloz.dat", "");
      ASSERT_EQ(::chmod("zaloz.dat", 0644), 0);
    }
    // The lock file as the program makes it, or leaves it after a line.
    ASSERT_EQ(testing::RunZuvok("Jano\nahoj 1\nq\n").exit_status, 0);
    struct stat lock_file;
    ASSERT_EQ(::stat("zaloz.dat", &lock_file), 0);
    EXPECT_EQ(lock_file.st_mode & 07777, 0600u) << held;
    // -F: the holder is the process started, which the test kills. A
    // POSIX lock is kept through the exec of sleep.
    auto read_lock = [held] {
      testing::BecomeNobody();
      const int fd = ::open(held, O_RDONLY);
      struct flock whole = {};
      whole.l_type = F_RDLCK;
      whole.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0) ::_exit(125);
    };
    ProgramRun holder(dir.path(), c.record_lock ? std::function<void()>(read_lock) : testing::BecomeNobody,
                      c.record_lock ? std::vector<std::string>{"/bin/sleep", "30"}
                                    : std::vector<std::string>{flock, "-F", held, "sleep", "30"});
    const bool own_file = std::string(held) == "zaloz.dat";
    const bool taken = WaitFor([&] { return c.record_lock ? RecordLockHeldOn(held) : LockHeldOn(held); },
                               std::chrono::milliseconds(own_file ? 300 : 5000));
    // Nobody may not even open the lock file; the others he holds, and the
    // holder is left running while Zuvok works.
    EXPECT_EQ(taken, !own_file) << held;
    const std::string label = std::string("nobody holds a") + (c.record_lock ? "n fcntl read" : "") +
                              " lock on " + held + (c.old_lock_file ? " (left by an older version)" : "");
    {
      ProgramRun run(dir.path());
      run.Write("Jano\nahoj 2\nnove slovo\nahoj 3\nq\n");
      ProgramResult result = run.Finish(10000);
      ASSERT_TRUE(result.exited) << label << ": the conversation waited";
      EXPECT_EQ(result.exit_status, 0) << label;
      EXPECT_EQ(result.err, "") << label;
    }
    WriteRaw("text.txt", "ahoj 4\n");
    ProgramRun learn(dir.path(), {}, {testing::ZuvokBinary(), "--learn", "text.txt"});
    ProgramResult learned = learn.Finish(10000);
    ASSERT_TRUE(learned.exited) << label << ": --learn waited";
    EXPECT_EQ(learned.exit_status, 0) << label << ": " << learned.err;
    ProgramRun forget(dir.path(), {}, {testing::ZuvokBinary(), "--forget", "ahoj 1"});
    ProgramResult forgotten = forget.Finish(10000);
    ASSERT_TRUE(forgotten.exited) << label << ": --forget waited";
    EXPECT_EQ(forgotten.out, "1\n") << label << ": " << forgotten.err;
    EXPECT_EQ(ReadRaw("zuvok.dat"),
              "*ahoj:\n-ahoj 4\n-ahoj 3\n-ahoj 2\n-ahoj svet\n"
              "*nove:\n-nove slovo\n*slovo:\n-nove slovo\n")
        << label;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nnove:1\nslovo:1\n") << label;
    if (own_file) {
      ProgramResult refused = holder.Finish(5000);
      EXPECT_TRUE(refused.exited && refused.exit_status != 0) << "nobody opened the lock file";
    }
  }
}

// Data files that another user may write too (made with umask 000, as a
// group's directory with umask 002 would have them): the lock file lets
// him open it as well, so that his Zuvok and the owner's take turns and
// every line of both is stored whole. Where a lock file of the owner's is
// closed to him, his lines are answered and told as not stored, never
// stored beside a lock that others hold.
TEST(Lock, EveryWriterOfTheDataFilesTakesTheLock) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run a second writer as another user (nobody)";
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 0777), 0);
  std::string knowledge = "*spolocne:\n-spolocne\n";
  for (int i = 0; knowledge.size() < (2u << 20); ++i) knowledge += "*f" + std::to_string(i) + ":\n-f vypln\n";
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", "spolocne:1\n");
  for (const char* name : {"zuvok.dat", "dicdt.dat"}) ASSERT_EQ(::chmod(name, 0666), 0);
  auto script = [](const std::string& who) {
    std::string lines = "Jano\n";
    for (int i = 0; i < 30; ++i) lines += "spolocne " + who + std::to_string(100 + i) + "\n";
    return lines + "q\n";
  };
  {
    ProgramRun owner(dir.path());
    ProgramRun other(dir.path(), testing::BecomeNobody, {testing::CopyForOtherUsers(dir.path())});
    owner.Write(script("ja"));
    other.Write(script("on"));
    ProgramResult owned = owner.Finish(60000), others = other.Finish(60000);
    ASSERT_TRUE(owned.exited && others.exited);
    EXPECT_EQ(owned.err + others.err, "");
  }
  const std::string now = ReadRaw("zuvok.dat"), dictionary = ReadRaw("dicdt.dat");
  for (const char* who : {"ja", "on"}) {
    for (int i = 0; i < 30; ++i) {
      const std::string word = who + std::to_string(100 + i);
      EXPECT_NE(now.find("\n*" + word + ":\n-spolocne " + word + "\n"), std::string::npos) << word;
      EXPECT_NE(dictionary.find("\n" + word + ":1\n"), std::string::npos) << word;
    }
  }
  EXPECT_EQ(testing::Count(now, "-spolocne "), 2u * 60);  // each answer under spolocne and in its block
  struct stat lock_file;
  ASSERT_EQ(::stat("zaloz.dat", &lock_file), 0);
  EXPECT_EQ(lock_file.st_mode & 07777, 0666u);

  // A lock file closed to the other writer: his line is answered, not stored.
  ASSERT_EQ(::chmod("zaloz.dat", 0600), 0);
  ASSERT_EQ(::chown("zaloz.dat", 0, 0), 0);
  const std::string before = ReadRaw("zuvok.dat");
  ProgramRun refused(dir.path(), testing::BecomeNobody, {testing::CopyForOtherUsers(dir.path())});
  refused.Write("Jano\nspolocne novinka\nq\n");
  ProgramResult result = refused.Finish(10000);
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  EXPECT_EQ(result.err, "zuvok: zaloz.dat: Permission denied\n");
  EXPECT_NE(result.out.find("spolocne"), std::string::npos) << "the line is answered: " << result.out;
  EXPECT_EQ(ReadRaw("zuvok.dat"), before);
  EXPECT_EQ(ReadRaw("dicdt.dat"), dictionary);
}

// A knowledge file that a directory keeps through a link into another
// directory B shares B's lock: the writer waits for it, also once another
// member of B's group has rewritten the file and so owns it, and one that
// may not open B's lock file stores nothing. A hard link in the place of a
// lock file is locked, never written through.
TEST(Lock, ALinkedKnowledgeFileSharesItsDirectorysLock) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run writers of their own";
  struct Case {
    const char* label;
    uid_t writer;
    gid_t group;
    mode_t knowledge_mode;
    uid_t knowledge_owner;  // after the last rewrite
    mode_t lock_mode;
    bool waits;  // else refused
  };
  const Case cases[] = {
      {"a group's file rewritten by another member", 4243, 4250, 0664, 4243, 0660, true},
      {"a lock file closed to the writer", testing::kNobody, testing::kNobody, 0666, 0, 0600, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(".", 0755), 0);
    const std::string binary = testing::CopyForOtherUsers(dir.path());
    ASSERT_EQ(::mkdir("B", 02775), 0);
    ASSERT_EQ(::mkdir("A", 0755), 0);
    WriteRaw("B/zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("B/dicdt.dat", "ahoj:1\n");
    WriteRaw("B/zaloz.dat", "");
    WriteRaw("A/dicdt.dat", "ahoj:1\n");
    ASSERT_EQ(::symlink("../B/zuvok.dat", "A/zuvok.dat"), 0);
    const uid_t b_owner = c.waits ? 4242 : 0;
    const gid_t b_group = c.waits ? c.group : 0;
    for (const char* name : {"B", "B/dicdt.dat", "B/zaloz.dat"})
      ASSERT_EQ(::chown(name, b_owner, b_group), 0);
    ASSERT_EQ(::chmod("B", 02775), 0);  // chown takes the set-group-ID bit
    ASSERT_EQ(::chmod("B/dicdt.dat", 0664), 0);
    ASSERT_EQ(::chown("B/zuvok.dat", c.knowledge_owner, b_group), 0);
    ASSERT_EQ(::chmod("B/zuvok.dat", c.knowledge_mode), 0);
    ASSERT_EQ(::chmod("B/zaloz.dat", c.lock_mode), 0);
    for (const char* name : {"A", "A/dicdt.dat"}) ASSERT_EQ(::chown(name, c.writer, c.group), 0);
    ASSERT_EQ(::lchown("A/zuvok.dat", c.writer, c.group), 0);
    int held = ::open("B/zaloz.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // a writer in B at work
    const uid_t writer = c.writer;
    const gid_t group = c.group;
    ProgramRun run(dir.path() + "/A",
                   [writer, group] {
                     if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(writer) != 0)
                       ::_exit(126);
                   },
                   {binary});
    run.Write("Jano\nahoj odinakial\nq\n");
    if (c.waits) {
      run.WaitForOutput("never printed", 500);
      EXPECT_EQ(ReadRaw("B/zuvok.dat"), "*ahoj:\n-ahoj svet\n")
          << c.label << ": stored while B's lock was held";
    }
    if (c.waits) ::close(held);  // B's writer is done
    ProgramResult result = run.Finish(10000);
    if (!c.waits) ::close(held);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label << ": " << result.err;
    if (c.waits) {
      EXPECT_EQ(result.err, "") << c.label;
      EXPECT_EQ(ReadRaw("B/zuvok.dat"), "*ahoj:\n-ahoj odinakial\n-ahoj svet\n*odinakial:\n-ahoj odinakial\n")
          << c.label;
    } else {
      EXPECT_EQ(result.err, "zuvok: " + dir.path() + "/B/zaloz.dat: Permission denied\n") << c.label;
      EXPECT_EQ(ReadRaw("B/zuvok.dat"), "*ahoj:\n-ahoj svet\n") << c.label;
    }
  }
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("victim", "precious\n");
  ASSERT_EQ(::chmod("victim", 0644), 0);
  ASSERT_EQ(::link("victim", "zaloz.dat"), 0);
  ASSERT_EQ(testing::RunZuvok("Jano\nahoj ty\nq\n").exit_status, 0);
  struct stat victim;
  ASSERT_EQ(::stat("victim", &victim), 0);
  EXPECT_EQ(ReadRaw("victim"), "precious\n");
  EXPECT_EQ(victim.st_mode & 07777, 0644u);
}

// A knowledge file kept in a shared directory (mode 1777, as /tmp) through
// a link, by a user of its own: nobody, who may not write it, plants a lock
// file of his own beside it, writable by all, and holds its lock. Whoever
// may not write the data files must not make a Zuvok wait, by any file of
// the name.
TEST(Lock, ALockFilePlantedBesideALinkedKnowledgeFileMakesNobodyWait) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run a user and a lock holder (nobody) of their own";
  const std::string flock = FlockProgram();
  if (flock.empty()) GTEST_SKIP() << "flock(1) of util-linux is not installed";
  constexpr uid_t kUser = 4242;  // the owner of the data files
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 0755), 0);
  ASSERT_EQ(::mkdir("shared", 01777), 0);
  ASSERT_EQ(::chmod("shared", 01777), 0);
  ASSERT_EQ(::mkdir("work", 0755), 0);
  WriteRaw("shared/zuvok.dat", "*ahoj:\n-ahoj svet\n");
  ASSERT_EQ(::symlink("../shared/zuvok.dat", "work/zuvok.dat"), 0);
  WriteRaw("work/dicdt.dat", "ahoj:1\n");
  WriteRaw("work/zaloz.dat", "");
  for (const char* name : {"shared/zuvok.dat", "work", "work/dicdt.dat", "work/zaloz.dat"}) {
    ASSERT_EQ(::lchown(name, kUser, kUser), 0) << name;
  }
  ASSERT_EQ(::chmod("shared/zuvok.dat", 0644), 0);
  WriteRaw("shared/zaloz.dat", "");
  ASSERT_EQ(::chown("shared/zaloz.dat", testing::kNobody, testing::kNobody), 0);
  ASSERT_EQ(::chmod("shared/zaloz.dat", 0666), 0);
  ProgramRun holder(dir.path() + "/shared", testing::BecomeNobody, {flock, "-F", "zaloz.dat", "sleep", "30"});
  ASSERT_TRUE(WaitFor([&] { return LockHeldOn("shared/zaloz.dat"); }, std::chrono::seconds(5)));
  const std::string binary = testing::CopyForOtherUsers(dir.path());
  ProgramRun run(dir.path() + "/work",
                 [] {
                   if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
                     ::_exit(126);
                 },
                 {binary});
  run.Write("Jano\nahoj 1\nq\n");
  ProgramResult result = run.Finish(5000);
  ASSERT_TRUE(result.exited) << "the conversation waited for nobody's lock";
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadRaw("shared/zuvok.dat"), "*ahoj:\n-ahoj 1\n-ahoj svet\n");
}

// zuvok on the slave side of a new pseudo-terminal, in a session of its own:
// standard input and output are that terminal, standard error a second
// one, so that what the program says there is seen apart.
class Terminal {
 public:
  explicit Terminal(const std::string& dir) {
    int error_slave = -1;
    if (::openpty(&error_master_, &error_slave, nullptr, nullptr, nullptr) != 0) return;
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::dup2(error_slave, STDERR_FILENO);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      const std::string binary = testing::ZuvokBinary();
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(error_slave);
  }
  ~Terminal() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, error_master_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }
  void Type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

  // Reads both terminals until text has come on the one of standard
  // output (or of standard error) after its first `after` bytes, or
  // timeout_ms passed.
  bool WaitFor(const std::string& text, int timeout_ms, size_t after = 0, bool on_error = false) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string& watched = on_error ? errors_ : shown_;
    while (watched.find(text, after) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready[] = {{master_, POLLIN, 0}, {error_master_, POLLIN, 0}};
      if (left <= 0 || ::poll(ready, 2, static_cast<int>(left)) <= 0) return false;
      for (int i = 0; i < 2; ++i) {
        if (ready[i].revents == 0) continue;
        char chunk[4096];
        ssize_t n = ::read(ready[i].fd, chunk, sizeof chunk);
        if (n <= 0) return false;  // the program closed the terminal
        (i == 0 ? shown_ : errors_).append(chunk, static_cast<size_t>(n));
      }
    }
    return true;
  }

  // Waits for the program's end; its exit status, or -1.
  int Wait(int timeout_ms) {
    WaitFor("\x01never", timeout_ms);  // reads the terminals until they close
    int status = 0;
    for (int i = 0; i < timeout_ms / 10; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  const std::string& shown() const { return shown_; }
  const std::string& errors() const { return errors_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int error_master_ = -1;
  bool ended_ = false;
  std::string shown_, errors_;
};

// A --learn stopped (as by Control-Z) while it stores a batch: a
// conversation at a terminal tells once that it waits, and stores its
// lines once the learner went on and let the lock go.
TEST(Lock, AStoppedWriterIsWaitedForAndTheWaitIsTold) {
  ScratchDir dir;
  testing::Tmpfs disk(dir.path() + "/disk", "1g");  // a store of the batch long enough to be caught
  const std::string here = dir.path() + "/disk";
  const std::string knowledge = testing::BigKnowledge(testing::BigFileSize(disk.mounted()) / 2);
  WriteRaw("disk/zuvok.dat", knowledge);
  WriteRaw("disk/dicdt.dat", "ahoj:1\n");
  WriteRaw("disk/zaloz.dat", "");
  WriteRaw("disk/text.txt", "ahoj 1\n");
  std::unique_ptr<ProgramRun> learner;
  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    WriteRaw("disk/zuvok.dat", knowledge);
    learner =
        std::make_unique<ProgramRun>(here, std::function<void()>(),
                                     std::vector<std::string>{testing::ZuvokBinary(), "--learn", "text.txt"});
    ASSERT_TRUE(WaitFor([&] { return LockHeldOn("disk/zaloz.dat"); }, std::chrono::seconds(20)));
    learner->Signal(SIGSTOP);
    // The learner may have let the lock go just before it stopped.
    stopped = LockHeldOn("disk/zaloz.dat");
    if (!stopped) {
      learner->Signal(SIGCONT);
      ASSERT_EQ(learner->Finish().exit_status, 0);
    }
  }
  ASSERT_TRUE(stopped) << "the learner was never stopped while it held the lock";
  Terminal terminal(here);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitFor("Kto ma to budi ? ", 10000)) << terminal.shown();
  terminal.Type("Jano\n");
  ASSERT_TRUE(terminal.WaitFor("Jano >", 10000)) << terminal.shown();
  terminal.Type("ahoj 2\n");
  ASSERT_TRUE(terminal.WaitFor(kWaiting, 10000, 0, true)) << terminal.shown() << terminal.errors();
  // Nothing is stored while the learner is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(ReadRaw("disk/zuvok.dat").find("-ahoj 2\n"), std::string::npos);
  learner->Signal(SIGCONT);
  ProgramResult learned = learner->Finish(60000);
  EXPECT_TRUE(learned.exited && learned.exit_status == 0) << learned.err;
  // The line is stored once the lock comes; the next line waits no more.
  const size_t after_first = terminal.shown().size();
  ASSERT_TRUE(terminal.WaitFor("Jano >", 60000, after_first)) << terminal.shown();
  terminal.Type("ahoj 3\n");
  ASSERT_TRUE(terminal.WaitFor("Jano >", 60000, terminal.shown().size())) << terminal.shown();
  terminal.Type("q\n");
  EXPECT_EQ(terminal.Wait(20000), 0) << terminal.shown();
  EXPECT_EQ(terminal.errors(), std::string(kWaiting) + "\r\n") << "told once, on standard error";
  EXPECT_EQ(terminal.shown().find("waiting"), std::string::npos) << terminal.shown();
  const std::string now = ReadRaw("disk/zuvok.dat");
  EXPECT_TRUE(now.starts_with("*ahoj:\n-ahoj 3\n-ahoj 2\n-ahoj 1\n-ahoj svet\n")) << now.substr(0, 200);
  EXPECT_EQ(now.size(), knowledge.size() + 3 * std::string("-ahoj 1\n").size());
}

}  // namespace
}  // namespace zuvok

namespace zuvok {
namespace {

// A lock file replaced while a Zuvok waits for its lock: once the old one
// is let go, the Zuvok finds that its name leads to another file, and
// waits for whoever holds that one instead of storing beside him.
TEST(Lock, AReplacedLockFileIsNeverAHeldOne) {
  const std::string flock = FlockProgram();
  if (flock.empty()) GTEST_SKIP() << "flock(1) of util-linux is not installed";
  ScratchDir dir;
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  ASSERT_EQ(::chmod("zaloz.dat", 0600), 0);
  auto old_holder = std::make_unique<ProgramRun>(
      dir.path(), nullptr, std::vector<std::string>{flock, "-F", "zaloz.dat", "sleep", "30"});
  ASSERT_TRUE(WaitFor([&] { return LockHeldOn("zaloz.dat"); }, std::chrono::seconds(5)));
  ProgramRun run(dir.path());
  run.Write("Jano\nahoj tu\n");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // it waits on the old file by now
  WriteRaw("fresh.dat", "");
  ASSERT_EQ(::chmod("fresh.dat", 0600), 0);
  ASSERT_EQ(::rename("fresh.dat", "zaloz.dat"), 0);
  ProgramRun new_holder(dir.path(), nullptr, {flock, "-F", "zaloz.dat", "sleep", "30"});
  ASSERT_TRUE(WaitFor([&] { return LockHeldOn("zaloz.dat"); }, std::chrono::seconds(5)));
  old_holder.reset();  // the old lock file's holder ends
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << "stored beside the holder of the new lock file";
  new_holder.Signal(SIGKILL);
  run.Write("q\n");
  ProgramResult result = run.Finish(10000);
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj tu\n-ahoj svet\n");
}

// Through pipes, a wait of a second passes unsaid; one that lasts is told
// once on standard error, and the lines are stored once the holder ends.
TEST(Lock, ALongWaitThroughAPipeIsToldOnce) {
  const std::string flock = FlockProgram();
  if (flock.empty()) GTEST_SKIP() << "flock(1) of util-linux is not installed";
  struct Case {
    int held_ms;
    std::string told;
  };
  for (const Case& c : {Case{1000, ""}, Case{4500, std::string(kWaiting) + "\n"}}) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ASSERT_EQ(::chmod("zaloz.dat", 0600), 0);
    const std::string seconds = std::to_string(c.held_ms / 1000.0);
    ProgramRun holder(dir.path(), nullptr, {flock, "-F", "zaloz.dat", "sleep", seconds});
    ASSERT_TRUE(WaitFor([&] { return LockHeldOn("zaloz.dat"); }, std::chrono::seconds(5)));
    ProgramRun run(dir.path());
    run.Write("Jano\nahoj 1\nahoj 2\nq\n");
    ProgramResult result = run.Finish(20000);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.held_ms;
    EXPECT_EQ(result.err, c.told) << c.held_ms;
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj 2\n-ahoj 1\n-ahoj svet\n") << c.held_ms;
  }
}

// A lock file that others could open (left with mode 0644), whose lock
// another user took before any Zuvok ran: a fresh lock file of the right
// mode takes its place, so that his descriptor holds nothing, and nobody
// waits for him.
TEST(Lock, ALockFileOpenToOthersIsReplacedBeforeItIsUsed) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run a lock holder as another user (nobody)";
  const std::string flock = FlockProgram();
  if (flock.empty()) GTEST_SKIP() << "flock(1) of util-linux is not installed";
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 0755), 0);
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) ASSERT_EQ(::chmod(name, 0644), 0);
  struct stat old_file;
  ASSERT_EQ(::stat("zaloz.dat", &old_file), 0);
  ProgramRun holder(dir.path(), testing::BecomeNobody, {flock, "-F", "zaloz.dat", "sleep", "30"});
  ASSERT_TRUE(WaitFor([&] { return LockHeldOn("zaloz.dat"); }, std::chrono::seconds(5)));
  ProgramRun run(dir.path());
  run.Write("Jano\nahoj 1\nnove slovo\nq\n");
  ProgramResult result = run.Finish(10000);
  ASSERT_TRUE(result.exited) << "the conversation waited for a lock taken through an old lock file";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj 1\n-ahoj svet\n*nove:\n-nove slovo\n*slovo:\n-nove slovo\n");
  struct stat lock_file;
  ASSERT_EQ(::stat("zaloz.dat", &lock_file), 0);
  EXPECT_EQ(lock_file.st_mode & 07777, 0600u);
  EXPECT_NE(lock_file.st_ino, old_file.st_ino);
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "zuvok.dat" || name == "dicdt.dat" || name == "zaloz.dat" || name == "zuvok")
        << "left behind: " << name;
  }
}

}  // namespace
}  // namespace zuvok

namespace zuvok {
namespace {

// Removes or replaces the lock file over and over, a few milliseconds
// apart, from its start until it is destroyed, as a user who cleans up
// empty files or a script would: the new file is made as a shell makes
// one (mode 0644), or put over the old one by rename.
class LockFileChurn {
 public:
  enum class Way { kRemovedAndMade, kMovedAsideAndMade, kRenamedOver };
  explicit LockFileChurn(Way way) : thread_([this, way] { Run(way); }) {}
  ~LockFileChurn() {
    stop_ = true;
    thread_.join();
  }
  LockFileChurn(const LockFileChurn&) = delete;
  LockFileChurn& operator=(const LockFileChurn&) = delete;
  int times() const { return times_; }

 private:
  static void Make(const char* name) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  void Run(Way way) {
    for (unsigned pause = 1; !stop_; pause = pause % 5 + 1, ++times_) {
      switch (way) {
        case Way::kRemovedAndMade:
          ::unlink("zaloz.dat");
          Make("zaloz.dat");
          break;
        case Way::kMovedAsideAndMade:
          (void)::rename("zaloz.dat", "zaloz.old");
          Make("zaloz.dat");
          break;
        case Way::kRenamedOver:
          Make("zaloz.new");
          (void)::rename("zaloz.new", "zaloz.dat");
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> times_{0};
  std::thread thread_;
};

// Three conversations and a --learn in one directory, each storing lines of
// known words only (a rewrite of the knowledge file) and lines with a new
// word (an append), while the lock file is removed or replaced every few
// milliseconds: the Zuvoks still take turns, so that every line is stored
// exactly once under each of its words, none is refused, and the files are
// well formed.
TEST(Lock, ALockFileRemovedOrReplacedWhileHeldNeverLetsTwoWritersIn) {
  constexpr int kWriters = 4, kLines = 60, kKnown = 60;  // the last writer is --learn
  // Words of letters only: "zn" and two letters for known words, "nov" and
  // three for new ones.
  const KnownWords files = KnownWordsFiles(kKnown, 4u << 20);
  const std::vector<std::string>& known = files.words;
  const std::string &knowledge = files.knowledge, &dictionary = files.dictionary;
  // Line n: two known words, and on every other line a new word between
  // them, the same in the lines i of all writers, so that whichever comes
  // first makes its block; (n % kKnown, n / kKnown) tells the lines apart.
  struct Typed {
    std::string line;
    std::vector<std::string> words;
  };
  std::vector<std::vector<Typed>> typed(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLines; ++i) {
      const int n = w * kLines + i;
      const std::string& a = known[n % kKnown];
      const std::string& b = known[(n % kKnown + n / kKnown + 1) % kKnown];
      Typed t;
      t.words = {a, b};
      if (i % 2 == 1) t.words.insert(t.words.begin() + 1, "nov" + LetterWord(i, 3));
      for (const std::string& word : t.words) t.line += (t.line.empty() ? "" : " ") + word;
      typed[w].push_back(t);
    }
  }
  struct Case {
    const char* label;
    LockFileChurn::Way way;
  };
  for (const Case& c : {Case{"removed and made again", LockFileChurn::Way::kRemovedAndMade},
                        Case{"moved aside and made again", LockFileChurn::Way::kMovedAsideAndMade},
                        Case{"replaced by a rename", LockFileChurn::Way::kRenamedOver}}) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", dictionary);
    WriteRaw("zaloz.dat", "");
    std::string text;
    for (const Typed& t : typed[kWriters - 1]) text += t.line + "\n";
    WriteRaw("text.txt", text);
    std::vector<std::unique_ptr<ProgramRun>> runs;
    int churned = 0;
    {
      LockFileChurn churn(c.way);
      runs.push_back(std::make_unique<ProgramRun>(
          dir.path(), std::function<void()>(),
          std::vector<std::string>{testing::ZuvokBinary(), "--learn", "text.txt"}));
      // Each line typed once the one before is answered, so that each
      // takes the lock of its own.
      std::vector<std::thread> typists;
      for (int w = 0; w + 1 < kWriters; ++w) {
        runs.push_back(std::make_unique<ProgramRun>(dir.path()));
        typists.emplace_back([&typed, w, run = runs.back().get()] {
          run->Write("Jano\n");
          for (size_t i = 0; i < typed[w].size(); ++i) {
            run->Write(typed[w][i].line + "\n");
            if (!run->WaitForOutputCounting("Jano >", i + 2, 60000)) break;
          }
          run->Write("q\n");
        });
      }
      for (std::thread& typist : typists) typist.join();
      for (auto& run : runs) {
        ProgramResult result = run->Finish(120000);
        ASSERT_TRUE(result.exited) << c.label << ": " << result.err;
        EXPECT_EQ(result.exit_status, 0) << c.label;
        // A long wait may be told; nothing else.
        std::string err = result.err;
        for (size_t at; (at = err.find(std::string(kWaiting) + "\n")) != std::string::npos;)
          err.erase(at, std::strlen(kWaiting) + 1);
        EXPECT_EQ(err, "") << c.label;
      }
      churned = churn.times();
    }
    const std::string now = ReadRaw("zuvok.dat"), words = ReadRaw("dicdt.dat");
    EXPECT_TRUE(testing::WholeLines(now)) << c.label;
    EXPECT_TRUE(testing::WholeLines(words)) << c.label;
    EXPECT_TRUE(testing::EveryEntryHasItsBlock(words, now)) << c.label;
    // The answers under each key line; a word with two key lines counts
    // twice.
    std::map<std::string, std::multiset<std::string>> blocks;
    std::map<std::string, int> key_lines, entries;
    std::string key;
    for (const std::string& line : Lines(now)) {
      if (line.starts_with('*')) {
        key = line.substr(1, line.size() - 2);
        ++key_lines[key];
      } else {
        blocks[key].insert(line.substr(1));
      }
    }
    for (const std::string& entry : Lines(words)) ++entries[entry.substr(0, entry.rfind(':'))];
    for (const auto& [word, count] : entries) {
      EXPECT_EQ(count, 1) << c.label << ": dictionary entries of " << word;
      EXPECT_EQ(key_lines[word], 1) << c.label << ": key lines of " << word;
    }
    int stored = 0;
    for (const auto& lines : typed) {
      for (const Typed& t : lines) {
        bool once = true;
        for (const std::string& word : t.words) {
          once = once && blocks[word].count(t.line) == 1;
          EXPECT_EQ(blocks[word].count(t.line), 1u) << c.label << ": " << t.line << " under " << word;
        }
        stored += once;
      }
    }
    std::cout << c.label << ": the lock file changed " << churned << " times; " << stored << " of "
              << kWriters * kLines << " lines stored once under each word\n";
  }
}

}  // namespace
}  // namespace zuvok

namespace zuvok {
namespace {

// A writer let in by a new lock file, while the one that holds the removed
// one rewrites the knowledge file slowly (each sync and the exchange
// stretched by strace, the syncs after the exchange long enough for a
// loaded machine to see the first still holding the lock):
// it waits for the old knowledge file when it came before the copy took its
// name, and for the copy after, and stores its line only once the first
// has let go of the lock.
TEST(Lock, AWriterLetInByANewLockFileWaitsForTheKnowledgeFile) {
  std::string why;
  const std::string strace = testing::UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the first writer cannot be slowed down";
  for (const bool after_the_exchange : {false, true}) {
    const char* label = after_the_exchange ? "came after the copy took the name" : "came before";
    ScratchDir dir;
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ASSERT_EQ(::chmod("zaloz.dat", 0600), 0);
    struct stat old_knowledge;
    ASSERT_EQ(::stat("zuvok.dat", &old_knowledge), 0);
    const int old_lock = ::open("zaloz.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_lock, 0);
    // Whether the first writer still holds the lock file that was removed.
    auto first_holds = [old_lock] {
      if (::flock(old_lock, LOCK_EX | LOCK_NB) != 0) return true;
      ::flock(old_lock, LOCK_UN);
      return false;
    };
    ProgramRun first(dir.path(), testing::NoLeakCheck,
                     {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync,renameat2", "-e",
                      "inject=renameat2:delay_enter=600000", "-e", "inject=fdatasync:delay_enter=1500000",
                      testing::ZuvokBinary()});
    first.Write("Jano\nahoj nove\n");
    // Once the first writer's store is recorded in the lock file, it is past
    // taking the lock: removed any sooner, the lock file would make it take
    // the lock again, on a new one.
    auto first_stores = [&] {
      struct stat lock_file;
      return first_holds() && ::fstat(old_lock, &lock_file) == 0 && lock_file.st_size > 0;
    };
    ASSERT_TRUE(WaitFor(first_stores, std::chrono::seconds(20))) << label;
    ASSERT_EQ(::unlink("zaloz.dat"), 0);
    if (after_the_exchange) {
      ASSERT_TRUE(WaitFor(
          [&] {
            struct stat now;
            return ::stat("zuvok.dat", &now) == 0 && now.st_ino != old_knowledge.st_ino;
          },
          std::chrono::seconds(10)))
          << label;
      ASSERT_TRUE(first_holds()) << label << ": the first writer was done too soon";
    }
    ProgramRun second(dir.path());
    second.Write("Jano\nahoj druhy\n");
    bool stored_beside = false;
    ASSERT_TRUE(WaitFor(
        [&] {
          if (ReadRaw("zuvok.dat").find("-ahoj druhy\n") == std::string::npos) return false;
          stored_beside = first_holds();
          return true;
        },
        std::chrono::seconds(20)))
        << label;
    EXPECT_FALSE(stored_beside) << label << ": the second stored while the first held the lock";
    first.Write("q\n");
    second.Write("q\n");
    ProgramResult one = first.Finish(20000), two = second.Finish(20000);
    ::close(old_lock);
    ASSERT_TRUE(one.exited && two.exited) << label;
    EXPECT_EQ(one.err, "") << label;
    std::string err = two.err;
    if (err == std::string(kWaiting) + "\n") err.clear();
    EXPECT_EQ(err, "") << label;
    EXPECT_EQ(ReadRaw("zuvok.dat"),
              "*ahoj:\n-ahoj druhy\n-ahoj nove\n-ahoj svet\n*nove:\n-ahoj nove\n*druhy:\n-ahoj druhy\n")
        << label;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nnove:1\ndruhy:1\n") << label;
  }
}

// A user who may only read the knowledge file read-locks the rewrite's copy
// as soon as it has a name (inotify; the writer slowed by strace so that he
// is sure to come first): the line is stored all the same, as where he
// read-locks the knowledge file itself.
TEST(Lock, AReadLockOnTheRewritesCopyStopsNoStore) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run the reader as another user (nobody)";
  std::string why;
  const std::string strace = testing::UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the writer cannot be slowed down";
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 0755), 0);
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  ASSERT_EQ(::chmod("zuvok.dat", 0644), 0);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    testing::BecomeNobody();
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO) < 0) ::_exit(125);
    (void)!::write(ready[1], "r", 1);
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = ::read(watch, events, sizeof events);
      if (n <= 0) ::_exit(125);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || std::strncmp(event->name, "zuvok.dat.", 10) != 0) continue;
        const int fd = ::open(event->name, O_RDONLY | O_CLOEXEC);
        struct flock whole = {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        if (fd >= 0) (void)::fcntl(fd, F_OFD_SETLK, &whole);  // kept until the reader is killed
      }
    }
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ProgramRun writer(dir.path(), testing::NoLeakCheck,
                    {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fcntl", "-e",
                     "inject=fcntl:delay_enter=50000", testing::ZuvokBinary()});
  writer.Write("Jano\nahoj nove\nq\n");
  ProgramResult result = writer.Finish(30000);
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj nove\n-ahoj svet\n*nove:\n-ahoj nove\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nnove:1\n");
}

// The knowledge file is swapped for another user's link to a file of the
// writer's own while the writer opens it for its lock (the open held by
// strace): the lock is never taken through that link, nor the file opened
// for writing.
TEST(Lock, TheKnowledgeFilesLockNeverFollowsAnotherUsersLinkPutThereMeanwhile) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to plant a link as another user (nobody)";
  std::string why;
  const std::string strace = testing::UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the writer's open cannot be held";
  ScratchDir dir;
  ASSERT_EQ(::chmod(".", 01777), 0);
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  WriteRaw("secret", "the writer's own\n");
  ASSERT_EQ(::chmod("secret", 0600), 0);
  ProgramRun writer(dir.path(), testing::NoLeakCheck,
                    {strace, "-f", "-qq", "-o", "/dev/null", "-P", "zuvok.dat", "-e", "trace=openat", "-e",
                     "inject=openat:delay_enter=700000", testing::ZuvokBinary()});
  writer.Write("Jano\nahoj nove\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::rename("zuvok.dat", "kept.dat"), 0);
  ProgramRun planter(dir.path(), testing::BecomeNobody, {"/bin/ln", "-s", "secret", "zuvok.dat"});
  ASSERT_EQ(planter.Finish(5000).exit_status, 0);
  bool locked = false;
  const auto until = Clock::now() + std::chrono::milliseconds(1500);
  while (Clock::now() < until && !locked) {
    locked = RecordLockHeldOn("secret");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.Write("q\n");
  ProgramResult result = writer.Finish(20000);
  ASSERT_TRUE(result.exited);
  EXPECT_FALSE(locked) << "the writer locked the file that another user's link leads to";
  EXPECT_EQ(ReadRaw("secret"), "the writer's own\n");
}

}  // namespace
}  // namespace zuvok
