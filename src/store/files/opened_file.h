// The file that a handle has open: its descriptor and its identity at the
// open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "store/files/file_identity.h"

namespace zuvok {

// The error of an open of a FIFO, device, directory or socket in the place
// of a data file: such a file is never opened.
inline constexpr int kNotARegularFile = -1;
// The error of an unnamed file's open where the file system has no files
// without a name.
inline constexpr int kNoUnnamedFiles = -2;
// The error of an open through a symbolic link that neither the user the
// process runs as nor root owns: it is not followed (FollowedLinkError).
inline constexpr int kLinkOfAnotherUser = -3;

// The text of an error that a handle reports: strerror's, or one of the
// program's own above.
std::string ErrorText(int error);

// One open regular file. It owns its descriptor, which it closes when it
// is closed or destroyed (or gives up by Release), and keeps the file's
// identity as fstat gave it just after the open, until the next open or
// Forget. Only regular files are opened, and no open waits (a FIFO's other
// end, a device's hardware). Every function returns the error of the
// system call that failed, or 0, and writes nothing to standard error.
class OpenedFile {
 public:
  OpenedFile() = default;
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // Opens name with flags (as open(2); the descriptor is not inherited by
  // programs run), creating it with create_mode less the umask where flags
  // say so, and following only the links that OpenFollowingOwnLinks
  // follows (another user's gives kLinkOfAnotherUser). Fails on a file that
  // is not regular (kNotARegularFile), which is closed again. Only on a
  // closed file.
  int OpenFollowingOwnLinks(const std::string& name, int flags, mode_t create_mode);
  // Creates and opens a new file of mode 0600 for writing, never through a
  // link: name's last six bytes "XXXXXX" become those of a name that no
  // file had. name holds that name once the file is made.
  int OpenUnique(std::string& name);
  // Closes the descriptor; 0 where nothing is open. Linux releases it even
  // when close reports an error: for a written file the error means that
  // the data may not have arrived. The identity stays.
  int Close();
  // Forgets the descriptor without closing it and returns it (the caller
  // closes it), or -1 where nothing is open. The identity stays.
  int Release();
  // Forgets the identity of the file opened last; only while closed.
  void Forget() { identity_ = FileIdentity(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The file as it stood just after the open; no file before any open or
  // after a failed one.
  const FileIdentity& identity() const { return identity_; }

  // Gives the open file the name path, which no file may have yet. EEXIST
  // when a file has that name; nothing changes on an error.
  int LinkAs(const std::string& path) const;
  // Gives the open file the permission bits of source's, and its owner and
  // group where the process may set them (the owner, and then the group,
  // may be refused: the file then stays the process's). The error is that
  // of source's fstat (EBADF where source is not open) or of setting the
  // permission bits.
  int TakeModeOf(const OpenedFile& source) const;
  // The status as fstat gives it now; false when nothing is open or fstat
  // fails.
  bool StatusNow(struct stat& status) const;
  // True when the file was empty at the open, or its byte at the size it
  // had then - 1 is no LF or cannot be read: an append would continue its
  // last line.
  bool EndsOpen() const;

 private:
  int Adopt(int fd);

  int fd_ = -1;
  FileIdentity identity_;
};

}  // namespace zuvok
