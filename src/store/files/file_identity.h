// Which file a handle opened, and how it stood then.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace zuvok {

// What tells one version of a file from another: the same device and inode
// (which no other file has while it exists), size, and modification and
// change times to the nanosecond, as stat gave them. A plain value: nothing
// here makes a system call but IsNamedBy's lstat, and a failed one answers
// false. All zero for no file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  static FileIdentity Of(const struct stat& status);
  bool operator==(const FileIdentity&) const = default;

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
};

}  // namespace zuvok
