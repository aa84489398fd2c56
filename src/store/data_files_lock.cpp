// The lock of the data files.
#include "store/data_files_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "store/file_set.h"
#include "store/file_system.h"

namespace zuvok {

DataFilesLock::DataFilesLock() {
  const std::string_view linked_file = kKnowledgeFileName;
  // Directories are locked, not data files: a directory is there whatever
  // data files exist, its inode never changes, and the lock leaves no file
  // behind.
  std::string directories[2] = {"."};
  if (IsSymbolicLink(linked_file)) {
    int error = 0;
    std::string target = ResolvedPath(linked_file, error);
    if (!target.empty()) directories[1] = target.substr(0, target.rfind('/') + 1);
  }
  struct Opened {
    int fd;
    struct stat status;
  };
  std::vector<Opened> opened;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    Opened one{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), {}};
    if (one.fd < 0) continue;  // an unreadable directory: work unlocked there
    ::fstat(one.fd, &one.status);
    bool again = !opened.empty() && opened[0].status.st_dev == one.status.st_dev &&
                 opened[0].status.st_ino == one.status.st_ino;
    if (again) {
      ::close(one.fd);  // a second lock of the same directory would wait for the first
      continue;
    }
    opened.push_back(one);
  }
  // Always in the order of the directories' inodes, so that two processes
  // that lock the same two directories never wait for each other.
  std::sort(opened.begin(), opened.end(), [](const Opened& a, const Opened& b) {
    return std::tie(a.status.st_dev, a.status.st_ino) < std::tie(b.status.st_dev, b.status.st_ino);
  });
  for (size_t i = 0; i < opened.size(); ++i) {
    while (::flock(opened[i].fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A file system that refuses locks is used as without them.
    fds_[i] = opened[i].fd;
  }
}

DataFilesLock::~DataFilesLock() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);  // closing the last descriptor releases the lock
  }
}

}  // namespace zuvok
