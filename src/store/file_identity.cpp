// Which file a handle opened, and how it stood then.
#include "store/file_identity.h"

#include <string>

namespace zuvok {
namespace {

bool Same(const struct timespec& a, const struct timespec& b) {
  // Seconds alone would miss a change within the same second.
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileIdentity::IsNamedBy(std::string_view path) const {
  if (inode_ == 0) return false;
  // lstat needs a terminating NUL, which a string_view does not promise.
  const std::string name(path);
  struct stat status;
  // Inode numbers repeat across devices, so both must match.
  return ::lstat(name.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

bool FileIdentity::ChangedIn(const struct stat& now) const {
  return static_cast<uint64_t>(now.st_size) != size_ || !Same(now.st_ctim, change_);
}

bool FileIdentity::WrittenIn(const struct stat& now) const {
  // Compared for difference, not order: a modification time set back counts too.
  return static_cast<uint64_t>(now.st_size) != size_ || !Same(now.st_mtim, modification_);
}

}  // namespace zuvok
