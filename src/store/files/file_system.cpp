// Operations on the names of the data files.
#include "store/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

int FollowedLinkError(const char* name) {
  struct stat status;
  if (::lstat(name, &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
  return status.st_uid == ::geteuid() || status.st_uid == 0 ? 0 : kLinkOfAnotherUser;
}

std::string ResolvedPath(std::string_view name, int& error) {
  std::string path(name);
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  error = errno;
  return {};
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
  if (FollowedLinkError(name) != 0) return 0;  // another user's file: not the process's to repair
  int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;  // missing, or not the process's to write: left to its writers
  int error = 0;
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
