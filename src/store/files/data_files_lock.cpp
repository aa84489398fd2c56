// The lock of the data files.
//
// The lock is flock on "zaloz.dat", the program's own empty file, which
// keeps its inode for good (nothing of the program's removes it, and copies
// of the knowledge file are made elsewhere). flock is taken on any
// descriptor, even one open only for reading, so the file is kept
// unreadable to those who may not write it: only a process that could
// change the data files can then make another wait. A directory is never
// locked: anyone who may read one can.
//
// A user may still remove the "always empty" file while a writer holds it,
// and the next writer then locks a new one. So a writer also locks the
// knowledge file itself, which nobody removes from under its holder: an
// open file description lock (F_OFD_SETLK, F_WRLCK), which needs the file
// open for writing, so that only those who may write the knowledge file can
// take it (a read lock, which a reader could hold, is never waited for),
// and which is the descriptor's own, so that no other close of the file
// (the rewrite closes the old knowledge file on a thread of its own) lets
// it go, as a process's POSIX lock would. A rewrite replaces the file
// under its name: its copy is locked before it takes the name, and a writer
// that waited for the old file finds the name moved and waits for the new
// one. Readers take only the shared flock: a lock that anyone who may read
// the knowledge file could take would let them make its writers wait.
//
// The order of the locks: first the flocks, in the order of the lock files'
// inodes, then the knowledge file's lock, which every writer takes last; its
// holder waits for nothing more (the copy's lock is taken without waiting),
// so no two writers ever wait for each other.
#include "store/files/data_files_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/console.h"
#include "store/durable/file_set.h"
#include "store/files/data_file.h"
#include "store/files/file_system.h"
#include "store/knowledge/dictionary.h"

namespace zuvok {
namespace {

// Process-wide: the working directory as the user named it.
std::string directory_name = ".";

constexpr auto kQuietWait = std::chrono::milliseconds(500);
constexpr auto kQuietWaitThroughAPipe = std::chrono::seconds(3);
constexpr auto kRetry = std::chrono::milliseconds(10);

// Whether two statuses are of one file.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer changes the data files; readers share the lock among
// themselves, and a reader changes no file, not even the lock file.
enum class LockUse { kWrite, kRead };

struct LockFile {
  std::string path;
  int fd = -1;
  struct stat status = {};
  bool refused = false;  // there, but the process may not open it
  bool planted = false;  // a FIFO, device, directory or link that the process may not remove
};

// The one rule of who may hold the lock: who may write the knowledge file.
// Its owner, the members of its group where the group may write it, and
// everyone where others may.
bool OwnerWrites(const struct stat& knowledge, uid_t uid) { return uid == knowledge.st_uid; }
bool GroupWrites(const struct stat& knowledge, gid_t gid) {
  return (knowledge.st_mode & S_IWGRP) && gid == knowledge.st_gid;
}
bool OthersWrite(const struct stat& knowledge) { return knowledge.st_mode & S_IWOTH; }

// Whether anyone but those whom mode lets in could have opened a lock
// file of status: its mode opens it to more, or opens it to a group that
// is not the knowledge file's.
bool OpensToOthers(const struct stat& status, mode_t mode, gid_t gid) {
  return (status.st_mode & 0077 & ~mode) != 0 || ((status.st_mode & S_IRWXG) && status.st_gid != gid);
}

// Puts a fresh lock file of mode (and group gid, where it opens to a group)
// in the place of path, which named the file of status found: made under a
// name of its own, then exchanged with it, so that a descriptor that anyone
// opened earlier holds nothing. Returns its descriptor, or -1 with errno
// set: EAGAIN where path named another file by then (the caller opens that
// one), or why it could not be replaced.
int ReplaceLockFile(const std::string& path, const struct stat& found, mode_t mode, gid_t gid) {
  std::string fresh = path + ".XXXXXX";
  const int fd = ::mkostemp(fresh.data(), O_CLOEXEC);  // mode 0600, never through a link
  if (fd < 0) return -1;
  auto fail = [&](int error) {
    ::unlink(fresh.c_str());
    ::close(fd);
    errno = error;
    return -1;
  };
  // The group bits only for the knowledge file's group.
  if ((mode & S_IRWXG) && ::fchown(fd, static_cast<uid_t>(-1), gid) != 0) mode &= ~S_IRWXG;
  if (::fchmod(fd, mode) != 0) return fail(errno);
  auto same = [&](const char* name) {
    struct stat now;
    return ::lstat(name, &now) == 0 && SameFile(now, found);
  };
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    if (same(fresh.c_str())) {
      ::unlink(fresh.c_str());  // the old file, which nobody finds any more
      return fd;
    }
    // Replaced meanwhile, by another Zuvok: its file gets its name back.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) return fd;
    return fail(EAGAIN);
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
  // No exchange on this file system: the check and the rename, a moment apart.
  if (!same(path.c_str())) return fail(EAGAIN);
  if (::rename(fresh.c_str(), path.c_str()) != 0) return fail(errno);
  return fd;
}

// Opens path as a lock file: a regular file, never through a link nor a
// device; made (mode 0600) only where create says so and none is there, or
// a link is. A writer that may only read it still takes its lock; one that
// may not open it at all is refused. A reader only opens it, and changes
// nothing. knowledge, where given, is the knowledge file that the lock
// guards: the owner of the lock file gives it the mode of LockFileModeFor.
LockFile OpenLockFile(const std::string& path, bool create, LockUse use, const struct stat* knowledge) {
  LockFile lock;
  lock.path = path;
  const bool writer = use == LockUse::kWrite;
  create = create && writer;
  struct stat before;
  if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISLNK(before.st_mode)) {
    // A device, a FIFO or a directory is never opened.
    lock.planted = create;
    lock.status = before;
    return lock;
  }
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  lock.fd = ::open(path.c_str(), flags | (writer ? O_RDWR : O_RDONLY));
  if (lock.fd < 0 && errno == ELOOP && create) {
    // A link planted in the place of the program's own file goes, where
    // the process may remove it.
    RemoveDataFile(path);
    if (IsSymbolicLink(path)) {
      lock.planted = true;
      lock.status = before;
      return lock;
    }
    errno = ENOENT;
  }
  if (lock.fd < 0 && errno == ENOENT && create) {
    lock.fd = ::open(path.c_str(), flags | O_RDWR | O_CREAT | O_EXCL, 0600);
    if (lock.fd < 0 && errno == EEXIST) lock.fd = ::open(path.c_str(), flags | O_RDWR);  // made meanwhile
  }
  bool read_only = false;
  if (lock.fd < 0 && writer && errno == EACCES) {
    lock.fd = ::open(path.c_str(), flags | O_RDONLY);
    read_only = lock.fd >= 0;
    lock.refused = lock.fd < 0 && errno == EACCES;
    if (lock.refused) lock.status = before;  // whose it is tells whether it counts
  }
  if (lock.fd < 0) return lock;
  if (::fstat(lock.fd, &lock.status) != 0 || !S_ISREG(lock.status.st_mode)) {
    ::close(lock.fd);
    lock.fd = -1;
    return lock;
  }
  // A hard link in its place shares its inode with a file that is not the
  // program's: locked, but never changed.
  if (!writer || read_only || lock.status.st_uid != ::geteuid() || lock.status.st_nlink != 1) return lock;
  // Whoever may open it but not write the knowledge file could hold its
  // lock, and a writer who may not open it could not: its mode follows the
  // knowledge file's. Without one, the read bits of those who may not
  // write the lock file go.
  mode_t mode = lock.status.st_mode & 07777;
  if (knowledge && OpensToOthers(lock.status, LockFileModeFor(*knowledge), knowledge->st_gid)) {
    // Whoever opened it could hold its lock whatever mode it has now: a
    // fresh file takes its place.
    const int fresh = ReplaceLockFile(path, lock.status, LockFileModeFor(*knowledge), knowledge->st_gid);
    const int error = errno;
    if (fresh >= 0 || error == EAGAIN) {
      ::close(lock.fd);
      if (fresh < 0) return OpenLockFile(path, create, use, knowledge);
      lock.fd = fresh;
      (void)::fstat(lock.fd, &lock.status);
      return lock;
    }
  }
  if (knowledge) {
    mode = LockFileModeFor(*knowledge);
    if ((mode & S_IRWXG) && lock.status.st_gid != knowledge->st_gid &&
        ::fchown(lock.fd, static_cast<uid_t>(-1), knowledge->st_gid) == 0) {
      lock.status.st_gid = knowledge->st_gid;
    }
  } else {
    if (!(mode & S_IWGRP)) mode &= ~S_IRGRP;
    if (!(mode & S_IWOTH)) mode &= ~S_IROTH;
  }
  if (mode != (lock.status.st_mode & 07777) && ::fchmod(lock.fd, mode) == 0) {
    lock.status.st_mode = (lock.status.st_mode & ~07777) | mode;
  }
  // What it holds (a record of a store, or an older version's copy) is
  // for the recovery, under the lock.
  return lock;
}

constexpr std::string_view kWaiting =
    "waiting for another Zuvok that is using the data files in this directory";

// Tells of the wait after a delay unless it ended before: a thread of its
// own, with every signal blocked, so that an interrupt still reaches the
// one that waits for the lock.
class WaitTeller {
 public:
  explicit WaitTeller(std::chrono::steady_clock::duration delay) {
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this, delay] {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, delay, [this] { return done_; })) {
          ReportProblem(directory_name, kWaiting);
          told_ = true;
        }
      });
    } catch (const std::system_error&) {
      // No thread (a limit on processes): the wait goes untold.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~WaitTeller() { End(); }
  // Ends the wait; whether it was told.
  bool End() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
    return told_;
  }
  WaitTeller(const WaitTeller&) = delete;
  WaitTeller& operator=(const WaitTeller&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool told_ = false;
  std::thread thread_;
};

// One try at a lock of fd, waiting for its holder or not: 0 where it is
// taken, EWOULDBLOCK where another holds it, or the error (EINTR, or that
// of a file system without such locks).
using LockTry = int (*)(int fd, int operation, bool wait);

int TryFlock(int fd, int operation, bool wait) {
  return ::flock(fd, operation | (wait ? 0 : LOCK_NB)) == 0 ? 0 : errno;
}

// The knowledge file's lock: F_WRLCK of the whole file, of the open file
// description. A read lock (F_RDLCK) needs the file open for reading only,
// so anyone who may read the knowledge file can take one: a lock of the
// file that stands in the way is looked at, and only a write lock, which
// only a writer can hold, is waited for. The wait is made in tries, as a
// blocking one would go on waiting for a read lock taken meanwhile. Where a
// read lock is in the way, the knowledge file's lock is not held (ENOLCK),
// and the flocks are the lock, as where the file system has no such locks.
int TryKnowledgeLock(int fd, int, bool wait) {
  for (;;) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from 0, of length 0: to the end, wherever it is
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
    if (errno != EACCES && errno != EAGAIN) return errno;
    struct flock in_the_way = {};
    in_the_way.l_type = F_WRLCK;
    in_the_way.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &in_the_way) != 0) return errno;
    if (in_the_way.l_type == F_UNLCK) continue;  // let go meanwhile
    if (in_the_way.l_type != F_WRLCK) return ENOLCK;
    if (!wait) return EWOULDBLOCK;
    std::this_thread::sleep_for(kRetry);
  }
}

// Takes the lock, waiting for its holder; returns whether it is held (not
// where the file system has no such locks). A wait that lasts is told once
// (told says whether it was, for the locks of one taking), so that the user
// knows why nothing happens: soon at a terminal, after a few seconds where
// standard error is a pipe or a file (a script's log then shows why it
// stalls).
bool Take(int fd, int operation, LockTry attempt, bool& told) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int error = attempt(fd, operation, false);
    if (error == 0) return true;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return false;  // a file system without locks: used as without them
    if (std::chrono::steady_clock::now() - start >= kQuietWait) break;
    std::this_thread::sleep_for(kRetry);
  }
  std::optional<WaitTeller> teller;
  if (!told && ::isatty(STDERR_FILENO)) {
    ReportProblem(directory_name, kWaiting);
    told = true;
  } else if (!told) {
    teller.emplace(kQuietWaitThroughAPipe - (std::chrono::steady_clock::now() - start));
  }
  int error;
  do {
    error = attempt(fd, operation, true);
  } while (error == EINTR);
  if (teller) told = teller->End();
  return error == 0;
}

// Whether path, not followed if it is a link, still names the file open as
// fd: a lock file removed, renamed or replaced while its lock was waited for
// is no lock any more.
bool StillNamed(const LockFile& lock) {
  struct stat named, locked;
  return ::lstat(lock.path.c_str(), &named) == 0 && ::fstat(lock.fd, &locked) == 0 && SameFile(named, locked);
}

// A lock file beside a linked knowledge file that is not taken, as someone
// who may not write the knowledge file could hold it: its path and what is
// wrong with it.
struct PassedOver {
  std::string path;
  std::string_view why;
};

// Takes the locks of the data files for use (the flocks); refused tells
// whether a lock file is there that a writer may not open, passed_over of
// one beside a linked knowledge file that is not taken. Empty, with renamed
// set, when a lock file taken no longer has its name: the caller opens them
// again.
HeldLocks TakeLocks(LockUse use, bool& refused, bool& renamed, bool& told, PassedOver& passed_over) {
  renamed = false;
  refused = false;
  HeldLocks held;
  std::vector<LockFile> locks;
  struct stat knowledge, knowledge_file;
  const bool has_knowledge = ::lstat(kKnowledgeFileName, &knowledge) == 0;
  const bool knowledge_found = has_knowledge && ::stat(kKnowledgeFileName, &knowledge_file) == 0;
  LockFile own = OpenLockFile(kLockFileName, has_knowledge, use, knowledge_found ? &knowledge_file : nullptr);
  // A reader, which changes nothing, waits for whoever holds the lock. A
  // writer never stores without a lock that only the writers could hold:
  // a lock file that someone else could have opened is replaced by a
  // fresh one where the process may, and otherwise nothing is stored.
  if (use == LockUse::kWrite && knowledge_found &&
      (own.planted || ((own.fd >= 0 || own.refused) && !HeldOnlyByWriters(own.status, knowledge_file)))) {
    if (own.fd >= 0) ::close(own.fd);
    const int fresh = own.planted && S_ISDIR(own.status.st_mode)
                          ? -1
                          : ReplaceLockFile(kLockFileName, own.status, LockFileModeFor(knowledge_file),
                                            knowledge_file.st_gid);
    const int error = errno;
    const struct stat planted = own.status;
    own = LockFile{};
    if (fresh >= 0) {
      own.path = kLockFileName;
      own.fd = fresh;
      (void)::fstat(fresh, &own.status);
    } else if (fresh < 0 && error == EAGAIN) {
      renamed = true;  // replaced meanwhile: taken again
      return held;
    } else {
      refused = true;
      ReportProblem(kLockFileName, planted.st_uid != ::geteuid()
                                       ? "belongs to another user; nothing is stored"
                                       : "not a regular file; nothing is stored");
      return held;
    }
  }
  if (own.fd >= 0) locks.push_back(own);
  if (own.refused) {
    // Storing without the lock that others hold could lose their lines
    // and this one's: nothing is stored.
    refused = true;
    ReportProblem(kLockFileName, ErrorText(EACCES));
  }
  if (has_knowledge && S_ISLNK(knowledge.st_mode) && FollowedLinkError(kKnowledgeFileName) == 0) {
    // A knowledge file kept in another Zuvok directory through a link is
    // shared with that directory's Zuvoks: its lock is taken too, where it
    // has one. None is ever made there. One that someone who may not
    // write the knowledge file could hold is passed over: she must not make
    // its writers wait, and they take turns on the knowledge file's own
    // lock all the same, wherever they are.
    int error = 0;
    std::string target = ResolvedPath(kKnowledgeFileName, error);
    struct stat shared_knowledge;
    if (!target.empty() && ::stat(target.c_str(), &shared_knowledge) == 0) {
      const std::string path = DirectoryOf(target) + "/" + kLockFileName;
      LockFile shared = OpenLockFile(path, false, use, nullptr);
      const bool counts = HeldOnlyByWriters(shared.status, shared_knowledge);
      if (shared.fd >= 0 && !counts) {
        ::close(shared.fd);  // planted there by someone who may not write the knowledge file
        shared.fd = -1;
      }
      struct stat found;
      if (::lstat(path.c_str(), &found) == 0 && !(S_ISREG(found.st_mode) && counts)) {
        passed_over.path = path;
        passed_over.why = found.st_uid != ::geteuid() ? "belongs to another user; nothing is stored"
                          : !S_ISREG(found.st_mode)   ? "not a regular file; nothing is stored"
                                                      : "open to users who may not write the knowledge file; "
                                                        "nothing is stored";
      }
      if (shared.refused && counts) {
        refused = true;
        ReportProblem(DirectoryOf(target) + "/" + kLockFileName, ErrorText(EACCES));
      }
      const bool again = shared.fd >= 0 && own.fd >= 0 && SameFile(shared.status, own.status);
      if (again) ::close(shared.fd);  // a second lock of the same file would wait for the first
      if (shared.fd >= 0 && !again) locks.push_back(shared);
    }
  }
  // Always in the order of the files' inodes, so that two processes that
  // lock the same two files never wait for each other.
  std::sort(locks.begin(), locks.end(), [](const LockFile& a, const LockFile& b) {
    return std::tie(a.status.st_dev, a.status.st_ino) < std::tie(b.status.st_dev, b.status.st_ino);
  });
  for (const LockFile& lock : locks) {
    Take(lock.fd, use == LockUse::kWrite ? LOCK_EX : LOCK_SH, TryFlock, told);
    held.Add(lock.fd, lock.path == kLockFileName);
  }
  for (const LockFile& lock : locks) renamed = renamed || !StillNamed(lock);
  if (renamed) return HeldLocks();  // the locks taken go with the value
  if (locks.empty()) {
    // Nothing to lock and, where the working directory was removed,
    // nothing that could be stored either: the user is told.
    struct stat here;
    if (::stat(".", &here) == 0 && here.st_nlink == 0) {
      ReportProblem(directory_name, "the working directory was removed; nothing more is stored");
    }
  }
  return held;
}

}  // namespace

void NameDataFilesDirectory(std::string name) { directory_name = std::move(name); }

mode_t LockFileModeFor(const struct stat& knowledge) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if (GroupWrites(knowledge, knowledge.st_gid)) mode |= S_IRGRP | S_IWGRP;
  if (OthersWrite(knowledge)) mode |= S_IROTH | S_IWOTH;
  return mode;
}

bool HeldOnlyByWriters(const struct stat& lock_file, const struct stat& knowledge) {
  // Each class of users that may open the lock file (its owner, its group,
  // others) is one that may write the knowledge file.
  const bool owner_may = OwnerWrites(knowledge, lock_file.st_uid) ||
                         GroupWrites(knowledge, lock_file.st_gid) || OthersWrite(knowledge);
  const bool group_may = GroupWrites(knowledge, lock_file.st_gid) || OthersWrite(knowledge);
  const bool group_opens = lock_file.st_mode & (S_IRGRP | S_IWGRP);
  const bool others_open = lock_file.st_mode & (S_IROTH | S_IWOTH);
  return owner_may && (!group_opens || group_may) && (!others_open || OthersWrite(knowledge));
}

HeldLocks::~HeldLocks() {
  // Closing the last descriptor releases a lock. The order does not
  // matter: whoever waited for any of them takes it and then finds whether
  // its file still has its name, and a writer that took the lock of a
  // knowledge file under its name is the only one.
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
  for (int fd : {knowledge_, copy_}) {
    if (fd >= 0) ::close(fd);
  }
}

HeldLocks::HeldLocks(HeldLocks&& other) noexcept {
  for (size_t i = 0; i < 2; ++i) fds_[i] = std::exchange(other.fds_[i], -1);
  own_ = std::exchange(other.own_, -1);
  knowledge_ = std::exchange(other.knowledge_, -1);
  copy_ = std::exchange(other.copy_, -1);
}

void HeldLocks::HoldKnowledge(int fd) {
  if (knowledge_ >= 0) ::close(knowledge_);
  knowledge_ = fd;
}

void HeldLocks::HoldCopy(int fd) {
  DropCopy();
  copy_ = fd;
}

void HeldLocks::CopyInPlace() {
  // The old file has no name any more: a writer that waits for it finds
  // that once it has it, and waits for the copy, whose lock is held. Its
  // descriptor is not the last one of the old file (the rewrite still reads
  // it), so the close frees nothing and costs nothing.
  if (copy_ < 0) return;
  HoldKnowledge(std::exchange(copy_, -1));
}

void HeldLocks::DropCopy() {
  if (copy_ >= 0) ::close(std::exchange(copy_, -1));
}

void HeldLocks::Add(int fd, bool own) {
  for (int& slot : fds_) {
    if (slot < 0) {
      slot = fd;
      if (own) own_ = fd;
      return;
    }
  }
  ::close(fd);
}

namespace {

// Takes the locks until every lock file taken still has its name once its
// lock is held, as after a removal or a replacement the next try finds the
// file that the other Zuvoks lock.
HeldLocks TakeNamedLocks(LockUse use, bool& refused, bool& told, PassedOver& passed_over) {
  for (;;) {
    bool renamed = false;
    passed_over = {};
    HeldLocks held = TakeLocks(use, refused, renamed, told, passed_over);
    if (!renamed) return held;
  }
}

// Locks the knowledge file itself, where it exists as a regular file that
// the process may write (never through another user's link, which the
// recovery tells of): returns the descriptor that holds the lock, or -1
// where none is held. Once the lock is held the name must still lead to
// the file locked; a rewrite that put its copy in place meanwhile holds
// the copy's lock, which is waited for in turn.
int LockKnowledgeFile(bool& told) {
  for (;;) {
    struct stat named, locked;
    if (FollowedLinkError(kKnowledgeFileName) != 0 || ::stat(kKnowledgeFileName, &named) != 0 ||
        !S_ISREG(named.st_mode)) {
      return -1;
    }
    // Along the way looked at only: a link of another user's put there
    // since the look is not followed.
    int error = 0;
    const int fd =
        OpenFollowingOwnLinks(kKnowledgeFileName, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, error);
    if (fd < 0) return -1;  // not the process's to write: nothing is stored in it
    if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) || !Take(fd, 0, TryKnowledgeLock, told)) {
      ::close(fd);
      return -1;
    }
    if (::stat(kKnowledgeFileName, &named) == 0 && SameFile(named, locked)) return fd;
    ::close(fd);
  }
}

}  // namespace

std::optional<WriteLock> TakeWriteLock() {
  bool refused = false, told = false;
  PassedOver passed_over;
  HeldLocks held = TakeNamedLocks(LockUse::kWrite, refused, told, passed_over);
  if (refused) return std::nullopt;
  // Last, after every flock: see the order of the locks above.
  const int knowledge = LockKnowledgeFile(told);
  if (knowledge < 0 && !passed_over.path.empty()) {
    // Neither the linked directory's lock file nor the knowledge file's
    // own lock (a read lock in the way, or no such locks here): the
    // writers of the knowledge file elsewhere share no lock with this one,
    // and nothing is stored.
    ReportProblem(passed_over.path, passed_over.why);
    return std::nullopt;
  }
  if (knowledge >= 0) held.HoldKnowledge(knowledge);
  return WriteLock(std::move(held));
}

ReadLock TakeReadLock() {
  bool refused = false, told = false;
  PassedOver passed_over;
  return ReadLock(TakeNamedLocks(LockUse::kRead, refused, told, passed_over));
}

bool LockCopyOfKnowledge(const WriteLock& lock, const std::string& path, uint64_t device, uint64_t inode,
                         int& error) {
  HeldLocks& held = lock.held_;
  // A descriptor of its own, open for writing as the lock needs; the
  // copy's own handle is shut before it is put in place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  struct stat status;
  if (fd >= 0 && (::fstat(fd, &status) != 0 || static_cast<uint64_t>(status.st_dev) != device ||
                  static_cast<uint64_t>(status.st_ino) != inode)) {
    error = EAGAIN;  // another file under the copy's name: not the copy
  }
  if (error == 0) error = TryKnowledgeLock(fd, 0, false);
  if (error == 0) {
    held.HoldCopy(fd);
    return true;
  }
  if (fd >= 0) ::close(fd);
  // A read lock that a reader took on the copy once it had a name makes no
  // store fail, as one on the knowledge file does not: the copy goes in
  // place unlocked, and the flocks are the lock.
  if (error == ENOLCK) return true;
  // Where the knowledge file was not locked (no such locks here, or it was
  // not there when the lock was taken), neither is its copy.
  return held.knowledge() < 0;
}

void CopyOfKnowledgeInPlace(const WriteLock& lock) { lock.held_.CopyInPlace(); }

void DropCopyOfKnowledge(const WriteLock& lock) { lock.held_.DropCopy(); }

namespace {

// The record of a store, as the lock file holds it: a first line that says
// what it is, the store's line, its words (one a line) and an end line, so
// that a record cut by a crash is never taken for one.
constexpr std::string_view kRecordHead = "zuvok store record\n";
constexpr std::string_view kRecordEnd = "end\n";

// A data file as a record names it: its device, inode and size, all 0 for
// a file that is not there.
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
};

Identity IdentityOf(const char* name) {
  struct stat status;
  if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
          static_cast<uint64_t>(status.st_size)};
}

std::string Field(const Identity& file) {
  return std::to_string(file.device) + " " + std::to_string(file.inode) + " " + std::to_string(file.size);
}

bool Writable(int fd) { return fd >= 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

int SyncOrNot(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno; }

// Takes the named file back to size, if it is still the file of identity
// and longer; returns 0 or the error of the cut or its sync.
int CutBack(const char* name, const Identity& file, uint64_t size) {
  if (file.inode == 0) return 0;
  int open_error = 0;
  const int fd = OpenFollowingOwnLinks(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0, open_error);
  if (fd < 0) return 0;  // gone, another user's link, or not the process's to write: left to its writers
  struct stat status;
  int error = 0;
  if (::fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_dev) == file.device &&
      static_cast<uint64_t>(status.st_ino) == file.inode && static_cast<uint64_t>(status.st_size) > size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      error = errno;
    } else {
      error = SyncOrNot(fd);
    }
  }
  ::close(fd);
  return error;
}

// The record in the lock file; empty where it holds none (an older
// version's copy of the knowledge file is not read).
std::string ReadRecord(int fd) {
  std::string record(kRecordHead.size(), '\0');
  if (::pread(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()) ||
      record != kRecordHead) {
    return {};
  }
  record.clear();
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    record.append(chunk, static_cast<size_t>(n));
    at += n;
  }
  return record;
}

bool ParseIdentity(std::istringstream& in, Identity& file) {
  return static_cast<bool>(in >> file.device >> file.inode >> file.size);
}

}  // namespace

namespace {

// The room kept in the lock file for a record, so that a record of a line
// finds room on a full disk.
constexpr off_t kRecordRoom = 4096;

void KeepRoomForRecords(int fd) { (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kRecordRoom); }

// Writes a record: its head, body and words (one a line) and its end, in
// pieces of a bounded size, then syncs it. Returns 0 or the error.
int PutRecord(int fd, std::string_view body, std::span<const std::string_view> words) {
  std::string buffer(kRecordHead);
  buffer.append(body);
  int64_t written = 0;
  int error = 0;
  auto flush = [&] {
    iovec piece = {buffer.data(), buffer.size()};
    if (error == 0) error = WriteAllPieces(fd, {&piece, 1}, written);
    buffer.clear();
  };
  if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
  for (std::string_view word : words) {
    if (buffer.size() + word.size() > (1u << 20)) flush();
    if (word.size() > (1u << 20)) {
      // A word as long as a line goes out from where it stands.
      iovec pieces[] = {{const_cast<char*>(word.data()), word.size()}, {const_cast<char*>("\n"), 1}};
      if (error == 0) error = WriteAllPieces(fd, pieces, written);
      continue;
    }
    buffer.append(word).append("\n");
  }
  buffer.append(kRecordEnd);
  flush();
  return error != 0 ? error : SyncOrNot(fd);
}

bool Record(int fd, std::string_view body, std::span<const std::string_view> words) {
  const int error = PutRecord(fd, body, words);
  if (error != 0) {
    // A store that could not be recorded is not made: the disk is full or
    // failing, and the line is told as not stored.
    (void)!::ftruncate(fd, 0);
    KeepRoomForRecords(fd);
    ReportProblem(kLockFileName, ErrorText(error));
    return false;
  }
  return true;
}

}  // namespace

bool WriteRecord(const WriteLock& lock, std::string_view body, std::span<const std::string_view> words) {
  const int fd = lock.held_.own();
  if (!Writable(fd)) return true;  // no lock file of the process's: nothing to record in
  lock.recorded_ = Record(fd, body, words);
  return lock.recorded_;
}

void EndRecord(const WriteLock& lock) {
  if (!lock.recorded_) return;
  lock.recorded_ = false;
  const int fd = lock.held_.own();
  // Synced: a record that came back after a crash would take back a store
  // that was told as done.
  if (::ftruncate(fd, 0) == 0) (void)SyncOrNot(fd);
  KeepRoomForRecords(fd);
}

bool RecordAppends(const WriteLock& lock) {
  return WriteRecord(
      lock,
      "append " + Field(IdentityOf(kKnowledgeFileName)) + " " + Field(IdentityOf(kDictionaryFileName)) + "\n",
      {});
}

bool RecordRewrite(const WriteLock& lock, const DataFile& copy, std::span<const std::string_view> words) {
  const Identity copied = {static_cast<uint64_t>(copy.identity().device),
                           static_cast<uint64_t>(copy.identity().inode), 0};
  return WriteRecord(lock,
                     "rewrite " + Field(copied) + " " + Field(IdentityOf(kDictionaryFileName)) + " " +
                         std::to_string(words.size()) + "\n",
                     words);
}

bool RecordErase(const WriteLock& lock) { return WriteRecord(lock, "erase\n", {}); }

bool RecoverDataFiles(const WriteLock& lock) {
  bool repaired = true;
  // A data file reached through another user's link is never written: her
  // link could lead the store into any file of the user's.
  for (const char* name : {kKnowledgeFileName, kDictionaryFileName}) {
    if (const int error = FollowedLinkError(name); error != 0) {
      ReportProblem(name, ErrorText(error) + "; nothing is stored");
      repaired = false;
    }
  }
  if (!repaired) return false;
  auto told = [&](const char* name, int error) {
    if (error == 0) return;
    ReportProblem(name, "a store that a crash cut could not be taken back: " + ErrorText(error));
    repaired = false;
  };
  bool described = false;  // the data files are as a record of a store says
  const int fd = lock.held_.own();
  if (Writable(fd)) {
    const std::string record = ReadRecord(fd);
    if (record.starts_with(kRecordHead) && record.ends_with(kRecordEnd)) {
      std::istringstream in(record.substr(kRecordHead.size()));
      std::string kind;
      in >> kind;
      Identity knowledge, dictionary, copy;
      if (kind == "append" && ParseIdentity(in, knowledge) && ParseIdentity(in, dictionary)) {
        // The line is taken back from both files: whole or absent.
        told(kKnowledgeFileName, CutBack(kKnowledgeFileName, knowledge, knowledge.size));
        told(kDictionaryFileName, CutBack(kDictionaryFileName, dictionary, dictionary.size));
        described = true;
      } else if (kind == "rewrite" && ParseIdentity(in, copy) && ParseIdentity(in, dictionary)) {
        size_t count = 0;
        in >> count;
        in.ignore(1);
        std::vector<std::string> words;
        for (std::string word; words.size() < count && std::getline(in, word);) words.push_back(word);
        told(kDictionaryFileName, CutBack(kDictionaryFileName, dictionary, dictionary.size));
        const Identity now = IdentityOf(kKnowledgeFileName);
        if (words.size() == count && now.device == copy.device && now.inode == copy.inode) {
          // The copy is in place: the dictionary gets the entries that
          // follow it.
          const std::vector<std::string_view> views(words.begin(), words.end());
          if (!AddWords(lock, views)) repaired = false;
        }
        described = true;
      } else if (kind == "erase") {
        for (const char* name : {kKnowledgeFileName, kDictionaryFileName}) {
          told(name, CutBack(name, IdentityOf(name), 0));
        }
        described = true;
      }
    }
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
      if (::ftruncate(fd, 0) != 0 || SyncOrNot(fd) != 0) told(kLockFileName, errno);
    }
    KeepRoomForRecords(fd);
  }
  // Whoever takes the lock first after a power cut takes back what the cut
  // left of an append that no record describes, before anything reads the
  // files.
  if (!described) {
    for (const char* name : {kKnowledgeFileName, kDictionaryFileName}) {
      if (const int error = TakeBackZeroTail(name); error != 0) {
        ReportProblem(name, "a tail that a power cut left could not be taken back: " + ErrorText(error));
        repaired = false;
      }
    }
  }
  return repaired;
}

int MakeLockFile(const WriteLock&) {
  if (IsSymbolicLink(kLockFileName)) RemoveDataFile(kLockFileName);  // never written through
  int fd;
  do {
    fd = ::open(kLockFileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENXIO ? kNotARegularFile : errno;
  struct stat status;
  int error = ::fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : kNotARegularFile;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace zuvok
