// Which file a handle opened, and how it stood then.
#include "store/files/file_identity.h"

#include <ctime>
#include <string>

namespace zuvok {
namespace {

int64_t Nanoseconds(const timespec& time) {
  // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + static_cast<int64_t>(time.tv_nsec);
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& status) {
  // Filled by position: the two times share a type, so swapping them would still compile.
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
          static_cast<uint64_t>(status.st_size), Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

bool FileIdentity::IsNamedBy(std::string_view path) const {
  if (inode == 0) return false;
  // lstat needs a terminating NUL, which a string_view does not promise.
  const std::string name(path);
  struct stat status;
  // Size and times are not compared, so a file that has grown still matches.
  return ::lstat(name.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

bool FileIdentity::ChangedIn(const struct stat& now) const {
  return static_cast<uint64_t>(now.st_size) != size || Nanoseconds(now.st_ctim) != changed_ns;
}

bool FileIdentity::WrittenIn(const struct stat& now) const {
  // A chmod moves only the change time, so ChangedIn sees it and this does not.
  return static_cast<uint64_t>(now.st_size) != size || Nanoseconds(now.st_mtim) != modified_ns;
}

}  // namespace zuvok
