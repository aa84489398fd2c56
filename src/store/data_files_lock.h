// The lock that one Zuvok at a time holds while it uses the data files of
// a directory.
#pragma once

#include <string>

namespace zuvok {

// Names the working directory in the lock's messages as the user named it
// (for -C DIR); "." until then. Process-wide.
void NameDataFilesDirectory(std::string name);

// A writer changes the data files; readers share the lock among
// themselves, and a reader changes no file, not even the lock file.
enum class LockUse { kWrite, kRead };

// Held while a line, a batch of --learn or an erase uses the data files:
// an exclusive lock on "zaloz.dat" of the working directory (made where
// the knowledge file exists and it does not; its owner gives it a mode
// that lets exactly the knowledge file's writers open it) and, where the
// knowledge file is a link into another directory, on that directory's
// "zaloz.dat" too, if it has one. Only a process that may write the data
// files can hold it; a writer that may not open the lock file is refused. Taking it waits for the holders,
// and says so at a terminal when the wait lasts; where the file system has no such locks, or there is no file
// to lock, it is simply not held, and a removed working directory is told. Once taken, a tail of NUL bytes
// that a power cut left at the end of a data file is taken back. A reader's lock is shared with other
// readers, and is taken only where the lock file is there and readable. The kernel releases the lock when the
// process ends, however it ends.
class DataFilesLock {
 public:
  explicit DataFilesLock(LockUse use = LockUse::kWrite);
  ~DataFilesLock();
  DataFilesLock(const DataFilesLock&) = delete;
  DataFilesLock& operator=(const DataFilesLock&) = delete;

  // Whether a writer must store nothing: the lock file is there, but the
  // process may not open it, so that the lock that others hold could not
  // be taken. Told on standard error.
  bool refused() const { return refused_; }

 private:
  int fds_[2] = {-1, -1};
  bool refused_ = false;
};

}  // namespace zuvok
