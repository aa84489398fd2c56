// Operations on the names of the data files.
#include "store/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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

std::string ResolvedPath(std::string_view name, int& error) {
  std::string path(name);
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  error = errno;
  return {};
}

}  // namespace zuvok
