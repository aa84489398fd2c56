// The links that a data file's name leads through: every one of them, the
// name's own, each target's in turn and each directory on the way that is a
// link, must be the user's own or root's, for the look (FollowedLinkError),
// the resolution (ResolvedPath) and the open alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/files/data_file.h"
#include "store/files/file_system.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

const bool kRoot = ::geteuid() == 0;
// As root, the look is made by this user, so that root's links and the
// user's own are told apart; otherwise by the user who runs the tests.
constexpr uid_t kMe = 4261;
constexpr uid_t kOther = 4262;

enum class Owner { kMe, kRoot, kOther };

// A name made in the test's directory: a directory, a file, or a link.
struct Entry {
  char kind;  // 'd', 'f' or 'l'
  Owner owner;
  std::string path;
  std::string target;  // of a link
};

Entry Dir(const std::string& path, Owner owner = Owner::kMe) { return {'d', owner, path, ""}; }
Entry File(const std::string& path) { return {'f', Owner::kMe, path, ""}; }
Entry Link(const std::string& path, const std::string& target, Owner owner = Owner::kMe) {
  return {'l', owner, path, target};
}

// A chain of links, and what the name leads to through it.
struct Chain {
  const char* label;
  std::vector<Entry> entries;
  int error;            // of FollowedLinkError
  const char* reached;  // the file the open writes, from the directory; null where none is
};

// What the look, the resolution and the open said, made as the user.
struct Seen {
  int followed_error = 0;
  int resolved_error = 0;
  char resolved[PATH_MAX] = {};
  int open_error = 0;
};

uid_t Uid(Owner owner) {
  if (owner == Owner::kRoot) return 0;
  if (owner == Owner::kOther) return kOther;
  return kRoot ? kMe : ::geteuid();
}

// Links in a chain of count links from zuvok.dat to the file kb.
std::vector<Entry> LinksInARow(int count) {
  std::vector<Entry> entries = {File("kb")};
  for (int i = 1; i < count; ++i)
    entries.push_back(Link("a" + std::to_string(i), i + 1 < count ? "a" + std::to_string(i + 1) : "kb"));
  entries.push_back(Link("zuvok.dat", count > 1 ? "a1" : "kb"));
  return entries;
}

void Make(const Entry& entry, const std::string& directory) {
  std::string target =
      entry.target.starts_with("@") ? directory + entry.target.substr(1) : entry.target;  // @: absolute
  // %: the last part of the directory's name, for a way that goes above it.
  if (const size_t at = target.find('%'); at != std::string::npos) {
    target.replace(at, 1, directory.substr(directory.rfind('/') + 1));
  }
  switch (entry.kind) {
    case 'd':
      ASSERT_EQ(::mkdir(entry.path.c_str(), 0755), 0) << entry.path;
      break;
    case 'f':
      WriteRaw(entry.path, "");
      break;
    default:
      ASSERT_EQ(::symlink(target.c_str(), entry.path.c_str()), 0) << entry.path;
  }
  if (kRoot) {
    ASSERT_EQ(::lchown(entry.path.c_str(), Uid(entry.owner), Uid(entry.owner)), 0) << entry.path;
  }
}

// Looks, resolves and opens zuvok.dat as the user (as kMe when root, in a
// child, so that the test process keeps its own identity); the open
// appends "x\n" where it leads.
Seen LookAsTheUser() {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (kRoot && (::setegid(kMe) != 0 || ::seteuid(kMe) != 0)) ::_exit(126);
    Seen seen;
    seen.followed_error = FollowedLinkError("zuvok.dat");
    const int fd =
        OpenFollowingOwnLinks("zuvok.dat", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644, seen.open_error);
    if (fd >= 0 && ::write(fd, "x\n", 2) != 2) seen.open_error = errno;
    if (fd >= 0) ::close(fd);
    // After the open, which makes a missing file at the end of the way.
    const std::string resolved = ResolvedPath("zuvok.dat", seen.resolved_error);
    std::strncpy(seen.resolved, resolved.c_str(), sizeof seen.resolved - 1);
    const bool sent = ::write(pipe_fds[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    ::_exit(sent ? 0 : 125);
  }
  ::close(pipe_fds[1]);
  Seen seen;
  EXPECT_EQ(::read(pipe_fds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return seen;
}

// Every regular file under the directory, with its bytes.
std::vector<std::pair<std::string, std::string>> Files() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    if (!entry.is_symlink() && entry.is_regular_file())
      files.emplace_back(entry.path().string(), ReadRaw(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(LinkChain, EveryLinkOnTheWayIsTheUsersOwnOrRoots) {
  const Chain chains[] = {
      {"a file, no link", {File("zuvok.dat")}, 0, "zuvok.dat"},
      {"own link, own link, file", {File("kb"), Link("a", "kb"), Link("zuvok.dat", "a")}, 0, "kb"},
      {"own link, root's link, file",
       {File("kb"), Link("a", "kb", Owner::kRoot), Link("zuvok.dat", "a")},
       0,
       "kb"},
      {"own link, another user's link",
       {File("kb"), Link("a", "kb", Owner::kOther), Link("zuvok.dat", "a")},
       kLinkOfAnotherUser,
       nullptr},
      {"another user's link at the name",
       {File("kb"), Link("zuvok.dat", "kb", Owner::kOther)},
       kLinkOfAnotherUser,
       nullptr},
      {"own link, own links, then another user's",
       {File("kb"), Link("c", "kb", Owner::kOther), Link("b", "c"), Link("a", "b"), Link("zuvok.dat", "a")},
       kLinkOfAnotherUser,
       nullptr},
      {"own link into a directory that is another user's link",
       {Dir("real"), File("real/kb"), Link("d", "real", Owner::kOther), Link("zuvok.dat", "d/kb")},
       kLinkOfAnotherUser,
       nullptr},
      {"own link into a directory that is an own link",
       {Dir("real"), File("real/kb"), Link("d", "real"), Link("zuvok.dat", "d/kb")},
       0,
       "real/kb"},
      {"own link into a directory that is root's link",
       {Dir("real"), File("real/kb"), Link("d", "real", Owner::kRoot), Link("zuvok.dat", "d/kb")},
       0,
       "real/kb"},
      {"absolute own link through another user's directory link deeper down",
       {Dir("up"), Dir("real"), File("real/kb"), Link("up/d", "../real", Owner::kOther),
        Link("zuvok.dat", "@/up/d/kb")},
       kLinkOfAnotherUser,
       nullptr},
      {"another user's link in the directory an own link leads to",
       {Dir("real"), File("kb2"), Link("real/kb", "../kb2", Owner::kOther), Link("d", "real"),
        Link("zuvok.dat", "d/kb")},
       kLinkOfAnotherUser,
       nullptr},
      {"a link's target whose directory is another user's link, in a directory of links",
       {Dir("real"), Dir("real/in"), File("real/in/kb"), Link("real/d", "in", Owner::kOther),
        Link("a", "real/d/kb"), Link("zuvok.dat", "a")},
       kLinkOfAnotherUser,
       nullptr},
      // The parent of a directory reached through a link is the one that
      // holds the directory, as the kernel takes it.
      {"dot-dot after a directory link",
       {Dir("sub"), Dir("sub/deep"), File("sub/kb"), File("kb"), Link("d", "sub/deep"),
        Link("zuvok.dat", "d/../kb")},
       0,
       "sub/kb"},
      {"dot-dot after another user's directory link",
       {Dir("sub"), Dir("sub/deep"), File("sub/kb"), File("kb"), Link("d", "sub/deep", Owner::kOther),
        Link("zuvok.dat", "d/../kb")},
       kLinkOfAnotherUser,
       nullptr},
      {"dot-dot above the directory", {Dir("in"), File("kb"), Link("zuvok.dat", "in/../../%/kb")}, 0, "kb"},
      {"dot-dot above the directory, through an own link there",
       {Dir("real"), File("real/kb"), Link("d", "real"), Link("zuvok.dat", "../%/d/kb")},
       0,
       "real/kb"},
      {"dot-dot above the directory, through another user's link there",
       {Dir("real"), File("real/kb"), Link("d", "real", Owner::kOther), Link("zuvok.dat", "../%/d/kb")},
       kLinkOfAnotherUser,
       nullptr},
      {"own link to a missing file, made by the open",
       {Dir("real"), Link("zuvok.dat", "./real/./kb")},
       0,
       "real/kb"},
      {"a loop", {Link("a", "zuvok.dat"), Link("zuvok.dat", "a")}, ELOOP, nullptr},
      {"a loop through a directory", {Link("d", "d/x"), Link("zuvok.dat", "d/kb")}, ELOOP, nullptr},
      {"40 links in a row", LinksInARow(40), 0, "kb"},
      {"41 links in a row", LinksInARow(41), ELOOP, nullptr},
  };
  int tried = 0;
  for (const Chain& chain : chains) {
    bool needs_root = false;
    for (const Entry& entry : chain.entries) needs_root = needs_root || entry.owner != Owner::kMe;
    if (needs_root && !kRoot) continue;  // only root makes a link that another user owns
    ScratchDir dir;
    ASSERT_EQ(::chmod(".", 0755), 0);
    if (kRoot) {
      ASSERT_EQ(::chown(".", kMe, kMe), 0);
    }
    for (const Entry& entry : chain.entries) Make(entry, dir.path());
    const auto before = Files();
    const Seen seen = LookAsTheUser();
    EXPECT_EQ(seen.followed_error, chain.error) << chain.label;
    if (chain.reached) {
      // The kernel's own resolution leads to the same file.
      const std::string reached = std::filesystem::canonical(dir.path()).string() + "/" + chain.reached;
      EXPECT_EQ(seen.resolved, reached) << chain.label;
      EXPECT_EQ(seen.resolved_error, 0) << chain.label;
      EXPECT_EQ(seen.open_error, 0) << chain.label;
      EXPECT_EQ(std::filesystem::canonical("zuvok.dat").string(), reached) << chain.label;
      EXPECT_EQ(ReadRaw(chain.reached), "x\n") << chain.label;
    } else {
      EXPECT_STREQ(seen.resolved, "") << chain.label;
      EXPECT_EQ(seen.resolved_error, chain.error) << chain.label;
      EXPECT_EQ(seen.open_error, chain.error) << chain.label;
      EXPECT_EQ(Files(), before) << chain.label << ": written through a link";
    }
    ++tried;
  }
  EXPECT_GE(tried, kRoot ? 22 : 11);
}

// The open follows only what was looked at: a directory on the way that
// another user swaps for her link while the user's Zuvok opens the file
// over and over never leads a byte into the file her link points at.
TEST(LinkChain, TheOpenNeverFollowsALinkSwappedInAfterTheLook) {
  if (!kRoot) GTEST_SKIP() << "needs root, to make a link that another user owns";
  ScratchDir dir;
  ASSERT_EQ(::mkdir("shared", 0755), 0);
  WriteRaw("shared/kb", "");
  ASSERT_EQ(::mkdir("private", 0700), 0);
  WriteRaw("private/kb", "");
  ASSERT_EQ(::symlink("private", "swap"), 0);  // hers, swapped with the directory
  ASSERT_EQ(::lchown("swap", kOther, kOther), 0);
  ASSERT_EQ(::symlink("shared/kb", "zuvok.dat"), 0);
  std::atomic<bool> done = false;
  std::atomic<long> swaps = 0;
  std::thread swapper([&] {
    while (!done) {
      if (::renameat2(AT_FDCWD, "shared", AT_FDCWD, "swap", RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int opened = 0, refused = 0;
  for (int i = 0; i < 20000; ++i) {
    int error = 0;
    const int fd = OpenFollowingOwnLinks("zuvok.dat", O_WRONLY | O_APPEND | O_CLOEXEC, 0, error);
    if (fd < 0) {
      EXPECT_TRUE(error == kLinkOfAnotherUser || error == ELOOP) << std::strerror(error);
      ++refused;
      continue;
    }
    ++opened;
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  done = true;
  swapper.join();
  EXPECT_EQ(ReadRaw("private/kb").size(), 0u) << "bytes written through her link";
  // Where the directory and her link were when the swapping stopped.
  const std::string kept = ReadRaw("shared/kb") + ReadRaw("swap/kb");
  EXPECT_EQ(kept.size(), static_cast<size_t>(opened));
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(swaps.load(), 100);
}

// A way that changes between the look and the open, from one own
// directory to an own link to another, is looked at again: the open
// follows the user's own links whenever they are there.
TEST(LinkChain, AnOwnLinkSwappedInIsFollowedAfterALookAgain) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("shared", 0755), 0);
  WriteRaw("shared/kb", "");
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  WriteRaw("elsewhere/kb", "");
  ASSERT_EQ(::symlink("elsewhere", "swap"), 0);  // the user's own
  ASSERT_EQ(::symlink("shared/kb", "zuvok.dat"), 0);
  std::atomic<bool> done = false;
  std::atomic<long> swaps = 0;
  std::thread swapper([&] {
    while (!done) {
      if (::renameat2(AT_FDCWD, "shared", AT_FDCWD, "swap", RENAME_EXCHANGE) == 0) ++swaps;
      ::usleep(10);  // the opens between the swaps see each state
    }
  });
  int refused = 0, error = 0;
  for (int i = 0; i < 20000; ++i) {
    const int fd = OpenFollowingOwnLinks("zuvok.dat", O_WRONLY | O_APPEND | O_CLOEXEC, 0, error);
    if (fd < 0) {
      ++refused;
    } else {
      ::close(fd);
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(refused, 0) << std::strerror(error);
  EXPECT_GT(swaps.load(), 100);
}

}  // namespace
}  // namespace zuvok
