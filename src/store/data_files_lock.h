// The lock that one Zuvok at a time holds while it uses the data files of
// a directory.
#pragma once

namespace zuvok {

// Held while a line, a batch of --learn or an erase uses the data files:
// an exclusive lock on the working directory and, where the knowledge file
// is a link into another directory (which other directories' links may
// lead to as well), on that directory too. Taking it waits for the holders;
// where the file system has no such locks, it is simply not held. The
// kernel releases it when the process ends, however it ends.
class DataFilesLock {
 public:
  DataFilesLock();
  ~DataFilesLock();
  DataFilesLock(const DataFilesLock&) = delete;
  DataFilesLock& operator=(const DataFilesLock&) = delete;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace zuvok
