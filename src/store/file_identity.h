// Which file a handle opened, and how it stood then.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string_view>

namespace zuvok {

// A file as fstat gave it at its open: the device and inode that no other
// file has while it exists, its size and its times of change and of
// modification. A plain value: nothing here makes a system call but
// IsNamedBy's lstat, and a failed one answers false.
class FileIdentity {
 public:
  // No file: device and inode 0, size 0.
  FileIdentity() = default;
  explicit FileIdentity(const struct stat& status)
      : device_(status.st_dev),
        inode_(status.st_ino),
        size_(static_cast<uint64_t>(status.st_size)),
        change_(status.st_ctim),
        modification_(status.st_mtim) {}

  // True when path, not followed if it is a link, names this file; false
  // for no file, and when path cannot be looked at (a missing name, a
  // directory that may not be searched).
  bool IsNamedBy(std::string_view path) const;
  // Whether now (the same file's status later) shows a write since: its
  // size or its time of change is another. A rename changes that time too.
  bool ChangedIn(const struct stat& now) const;
  // Whether now shows that its bytes were written since: its size or its
  // time of modification is another. Unlike the time of change, these stay
  // as they are when the file is renamed.
  bool WrittenIn(const struct stat& now) const;

  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  uint64_t size() const { return size_; }

 private:
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t size_ = 0;
  struct timespec change_ = {};
  struct timespec modification_ = {};
};

}  // namespace zuvok
