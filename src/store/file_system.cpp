// Operations on the names of the data files.
#include "store/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zuvok {

// Asks the kernel about files by name, or changes them, and keeps no state between calls. Names
// that come as a string_view are copied first, since the system calls need a terminating NUL.
// Removal and the trimming of zeros drop their failures, while the other calls pass on errno or
// answer no.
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
  // For "/zuvok.dat" the slash is at 0, and the cut would give an empty string instead of the
  // root.
  return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // A file system that cannot sync a directory answers EINVAL or ENOTSUP, which counts as done.
  int error = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
  ::close(fd);
  return error;
}

void TakeBackZeroTail(const char* name) {
  int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    char chunk[4096];
    off_t end = status.st_size;
    off_t keep = -1;  // the size to cut the file to, once known
    while (keep < 0 && end > 0) {
      size_t size = static_cast<size_t>(std::min<off_t>(end, sizeof chunk));
      if (::pread(fd, chunk, size, end - static_cast<off_t>(size)) != static_cast<ssize_t>(size)) break;
      size_t i = size;
      while (i > 0 && chunk[i - 1] == '\0') --i;
      if (i > 0) {
        if (chunk[i - 1] != '\n') break;  // a line of data without LF: no tail of a power cut
        // With 5000 bytes, the last 10 of them zero after an LF, the chunk starts at 904 and i
        // stops at 4086, so keep is 4990.
        keep = end - static_cast<off_t>(size) + static_cast<off_t>(i);
      }
      end -= static_cast<off_t>(size);
      // Zeros down to the first byte leave an empty file.
      if (i == 0 && end == 0) keep = 0;
    }
    if (keep >= 0 && keep < status.st_size && ::ftruncate(fd, keep) == 0) (void)::fdatasync(fd);
  }
  ::close(fd);
}

}  // namespace zuvok
