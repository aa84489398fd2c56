// The file that a handle has open: its descriptor and its identity at the
// open.
#include "store/files/opened_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "store/files/file_system.h"

namespace zuvok {

std::string ErrorText(int error) {
  if (error == kNotARegularFile) return "not a regular file";
  if (error == kNoUnnamedFiles) return "the file system has no unnamed files";
  if (error == kLinkOfAnotherUser) return "a symbolic link of another user, not followed";
  return std::strerror(error);
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenedFile::OpenFollowingOwnLinks(const std::string& name, int flags, mode_t create_mode) {
  assert(fd_ < 0);
  identity_ = FileIdentity();
  int error = 0;
  // Without O_NONBLOCK, opening a FIFO would wait for its other end.
  const int fd =
      zuvok::OpenFollowingOwnLinks(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, create_mode, error);
  // A FIFO without a reader, or a device without its hardware.
  if (fd < 0) return error == ENXIO ? kNotARegularFile : error;
  return Adopt(fd);
}

int OpenedFile::OpenUnique(std::string& name) {
  assert(fd_ < 0);
  identity_ = FileIdentity();
  std::string unique = name;
  const int fd = ::mkostemp(unique.data(), O_CLOEXEC);  // mode 0600, never through a link
  if (fd < 0) return errno;
  name = std::move(unique);
  return Adopt(fd);
}

int OpenedFile::Adopt(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // A FIFO would block or never end, a device could be endless: only a
    // regular file holds data that can be read to its end.
    ::close(fd);
    return kNotARegularFile;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  identity_ = FileIdentity::Of(status);
  return 0;
}

int OpenedFile::Close() {
  if (fd_ < 0) return 0;
  const int result = ::close(std::exchange(fd_, -1));
  return result < 0 ? errno : 0;
}

int OpenedFile::Release() { return std::exchange(fd_, -1); }

int OpenedFile::LinkAs(const std::string& path) const {
  if (fd_ < 0) return EBADF;
  // Through /proc, as linkat with AT_EMPTY_PATH needs a privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    if (error == EEXIST || ::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) return error;
  }
  return 0;
}

int OpenedFile::TakeModeOf(const OpenedFile& source) const {
  struct stat status;
  if (source.fd_ < 0) return EBADF;
  if (::fstat(source.fd_, &status) != 0) return errno;
  // The owner first: changing it clears the set-user and set-group bits.
  // It may be refused (another user's file, a file system without owners);
  // the copy then belongs to the process, at least with the old group where
  // the process is in it, and still gets the old permission bits.
  if (::fchown(fd_, status.st_uid, status.st_gid) != 0)
    (void)!::fchown(fd_, static_cast<uid_t>(-1), status.st_gid);
  // The permission bits are always the process's to set on its own file:
  // a copy without them would open the file to others, or close it to its
  // owner.
  if (::fchmod(fd_, status.st_mode & 07777) != 0) return errno;
  return 0;
}

bool OpenedFile::StatusNow(struct stat& status) const { return fd_ >= 0 && ::fstat(fd_, &status) == 0; }

bool OpenedFile::EndsOpen() const {
  if (identity_.size == 0) return true;
  char last = 0;
  return ::pread(fd_, &last, 1, static_cast<off_t>(identity_.size - 1)) != 1 || last != '\n';
}

}  // namespace zuvok
