// Operations on the names of the data files.
#include "store/files/file_system.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/files/data_file.h"

namespace zuvok {

void RemoveDataFile(std::string_view name) {
  std::string path(name);
  ::unlink(path.c_str());
}

bool MayWrite(std::string_view name, int& error) {
  std::string path(name);
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  error = errno;
  return false;
}

bool IsSymbolicLink(std::string_view name) {
  std::string path(name);
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

namespace {

// The most links one resolution follows: the kernel's own limit.
constexpr int kMostLinks = 40;
// How many times a way that changes while it is looked at or opened is
// looked at again, before it is refused as a loop.
constexpr int kLooks = 3;
// What Resolve returns for a link that changed while it was read.
constexpr int kChanged = EAGAIN;

// The rule of the kernel's protected_symlinks, in every directory: a link
// is followed only if it is the process's own or root's.
bool MayFollow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// Where a name leads once every link on its way is replaced by its target.
struct Way {
  Way() = default;
  Way(const Way&) = delete;
  Way& operator=(const Way&) = delete;
  ~Way() { Reset(); }
  void Reset() {
    if (at >= 0) ::close(at);
    at = AT_FDCWD;
    directory.clear();
    path.clear();
    found = false;
  }

  std::string directory;  // the name's own directory, as given ("" for a bare name)
  int at = AT_FDCWD;      // that directory, opened
  // From at, or absolute: no link, "." or "..", but for ".." in front,
  // which goes to the parent of at itself.
  std::string path;
  bool found = false;  // the file at the end is there
};

void Push(std::vector<std::string>& pending, std::string_view path) {
  // The first part ends up last, to be taken first.
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (begin < end) pending.emplace_back(path.substr(begin, end - begin));
    end = slash == std::string_view::npos ? 0 : slash;
  }
}

std::string Joined(const std::string& path, const std::string& part) {
  if (path.empty()) return part;
  return path == "/" ? "/" + part : path + "/" + part;
}

// The parent of path. Each part of path is a directory that is no link, so
// that its parent is the one that holds it; beyond the start, ".." stays.
void Up(std::string& path) {
  if (path == "/") return;
  if (path.empty() || path == ".." || path.ends_with("/..")) {
    path = path.empty() ? ".." : path + "/..";
    return;
  }
  const size_t slash = path.rfind('/');
  path = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
}

// Resolves name part by part with lstat and readlink, as the kernel does,
// into way. The name's own directory is taken as given. Returns 0,
// kLinkOfAnotherUser, ELOOP, kChanged, or the errno of the part that stops
// the way.
int Resolve(const char* name, Way& way) {
  const std::string_view whole(name);
  const size_t slash = whole.rfind('/');
  if (slash != std::string_view::npos) {
    way.directory.assign(whole.substr(0, slash + 1));
    way.at = ::open(way.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (way.at < 0) return errno;
  }
  std::vector<std::string> pending;
  Push(pending, whole.substr(slash + 1));
  std::string& path = way.path;
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      Up(path);
      continue;
    }
    std::string next = Joined(path, part);
    struct stat status;
    if (::fstatat(way.at, next.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !pending.empty()) return errno;
      path = std::move(next);  // a file that an open may make
      return 0;
    }
    if (!S_ISLNK(status.st_mode)) {
      path = std::move(next);
      if (!pending.empty() && !S_ISDIR(status.st_mode)) return ENOTDIR;
      continue;
    }
    if (!MayFollow(status)) return kLinkOfAnotherUser;
    if (++links > kMostLinks) return ELOOP;
    char target[PATH_MAX];
    const ssize_t size = ::readlinkat(way.at, next.c_str(), target, sizeof target);
    if (size < 0) return errno == EINVAL ? kChanged : errno;  // no longer a link
    if (size == 0) return ENOENT;
    if (static_cast<size_t>(size) == sizeof target) return ENAMETOOLONG;
    if (target[0] == '/') path.assign(1, '/');
    Push(pending, std::string_view(target, static_cast<size_t>(size)));
  }
  way.found = true;
  return 0;
}

// Resolve, again where a link changed while it was read.
int Look(const char* name, Way& way) {
  int error = kChanged;
  for (int look = 0; look < kLooks && error == kChanged; ++look) {
    way.Reset();
    error = Resolve(name, way);
  }
  return error == kChanged ? ELOOP : error;
}

int OpenRetrying(int at, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(at, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the way's path without following any link in it: every part was
// looked at as no link, and one that became a link since fails with ELOOP.
int OpenWithoutLinks(const Way& way, int flags, mode_t mode) {
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;  // else refused
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, way.at, way.path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  // A kernel before 5.6, or a sandbox that forbids openat2: only the last
  // part is kept from becoming a link, a directory on the way is not.
  return OpenRetrying(way.at, way.path.c_str(), flags | O_NOFOLLOW, mode);
}

}  // namespace

int FollowedLinkError(const char* name) {
  struct stat status;
  if (::lstat(name, &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
  Way way;
  const int error = Look(name, way);
  return error == kLinkOfAnotherUser || error == ELOOP ? error : 0;
}

int OpenFollowingOwnLinks(const char* name, int flags, mode_t mode, int& error) {
  // No look before the open: a name that is no link costs the open alone.
  int fd = OpenRetrying(AT_FDCWD, name, flags | O_NOFOLLOW, mode);
  if (fd >= 0) return fd;
  int failure = errno;
  const bool follows = (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
  if (failure == ELOOP && follows) {
    // A link: followed along the way looked at. One put there since makes
    // the open fail, and the way is looked at again.
    Way way;
    for (int attempt = 0; attempt < kLooks && failure == ELOOP; ++attempt) {
      failure = Look(name, way);
      if (failure != 0) break;
      fd = OpenWithoutLinks(way, flags, mode);
      if (fd >= 0) return fd;
      failure = errno;
    }
  } else if (failure == ELOOP || failure == EEXIST) {
    // A link that the caller never follows: whose it is is told first, as
    // for every data file.
    if (const int link_error = FollowedLinkError(name); link_error != 0) failure = link_error;
  }
  error = failure;
  return -1;
}

std::string ResolvedPath(std::string_view name, int& error) {
  const std::string given(name);
  Way way;
  if (const int way_error = Look(given.c_str(), way); way_error != 0 || !way.found) {
    error = way_error != 0 ? way_error : ENOENT;
    return {};
  }
  if (way.path.starts_with('/')) return way.path;  // no link, "." or ".." left in it
  // From the name's own directory, which is taken as given: only its
  // parts are resolved by realpath, the rest holds no link.
  const size_t slash = way.path.rfind('/');
  const std::string last = slash == std::string::npos ? way.path : way.path.substr(slash + 1);
  const bool directory_at_end = last.empty() || last == "..";
  const std::string start =
      way.directory + (directory_at_end ? (way.path.empty() ? "." : way.path) : DirectoryOf(way.path));
  char resolved[PATH_MAX];
  if (!::realpath(start.c_str(), resolved)) {
    error = errno;
    return {};
  }
  if (directory_at_end) return resolved;
  const std::string directory(resolved);
  return directory == "/" ? "/" + last : directory + "/" + last;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
  ::close(fd);
  return error;
}

namespace {

// Reads the file backwards from end, a page at a time, to the last byte
// before end where stops holds; returns the offset just after it, 0 when
// there is none, or -1 on a read error.
off_t BackTo(int fd, off_t end, bool (*stops)(char)) {
  char chunk[4096];
  while (end > 0) {
    const size_t size = static_cast<size_t>(std::min<off_t>(end, sizeof chunk));
    const off_t from = end - static_cast<off_t>(size);
    if (::pread(fd, chunk, size, from) != static_cast<ssize_t>(size)) return -1;
    for (size_t i = size; i > 0; --i) {
      if (stops(chunk[i - 1])) return from + static_cast<off_t>(i);
    }
    end = from;
  }
  return 0;
}

}  // namespace

int TakeBackZeroTail(const char* name) {
  int error = 0;
  const int fd = OpenFollowingOwnLinks(name, O_RDWR | O_NONBLOCK | O_CLOEXEC, 0, error);
  // Missing, reached through another user's link, or not the process's to
  // write: left to its writers.
  if (fd < 0) return 0;
  error = 0;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    // The zeros at the end, then what an append had written before them:
    // every append ends in an LF, so the bytes after the last LF before
    // the zeros are the rest of the append that the cut stopped.
    off_t keep = BackTo(fd, status.st_size, [](char c) { return c != '\0'; });
    if (keep > 0 && keep < status.st_size) keep = BackTo(fd, keep, [](char c) { return c == '\n'; });
    if (keep < 0) {
      error = EIO;
    } else if (keep < status.st_size) {
      int result;
      while ((result = ::ftruncate(fd, keep)) != 0 && errno == EINTR) {
      }
      if (result != 0) {
        error = errno;
      } else if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        error = errno;
      }
    }
  }
  ::close(fd);
  return error;
}

}  // namespace zuvok
