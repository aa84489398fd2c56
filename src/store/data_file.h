// The handle through which every data file is read and written, and the
// few other file-system operations of the data files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/line_reader.h"

namespace zuvok {

// The error a handle reports for a FIFO, device, directory or socket in the
// place of a data file: such a file is never opened.
inline constexpr int kNotARegularFile = -1;

// The text of an error that a handle reports: strerror's, or "not a
// regular file".
std::string ErrorText(int error);

// One data file: the name it is bound to, a mode and one buffer. No
// operation returns a status; a failure shows up as state instead. A handle
// that is not open for reading reads as empty and at its end, and one that
// is not open for writing drops what it is given. Only regular files are
// opened, and no open waits.
class DataFile {
 public:
  enum class Mode { kClosed, kReading, kWriting };
  // The size of each read and of the pending output.
  static constexpr size_t kBufferSize = 1024 * 1024;

  DataFile();
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Names the file; only on a closed handle, which stays closed and forgets
  // the file it had open. The file itself is not touched.
  void Bind(std::string_view name);

  // Each open shuts the handle first; a failed open leaves it closed.
  // Reading starts at the first byte; nothing is created.
  void OpenForReading();
  // Creates the file (mode 0666 less the umask) or empties it, following a
  // link as an editor would.
  void OpenTruncated();
  // Every write goes to the end of an existing file; a missing file is not
  // created and the open fails.
  void OpenForAppend();
  // Creates a new file of the bound name with the given permission bits,
  // less the umask. Fails if any file or link of that name exists: nothing
  // is ever written through a link planted there.
  void OpenFresh(mode_t mode);
  // As OpenFresh with mode 0600, under a name no file has: the bound name's
  // last six bytes "XXXXXX" are replaced, and the handle takes the name.
  void OpenFreshUnique();
  // Writes out what is pending and closes; nothing on a closed handle. If
  // writing an append failed, the file is cut back to its size at the open,
  // so it never ends in a partial line.
  void Shut();
  // Renames the named file to new_name, replacing a file of that name. Only
  // on a closed handle; an open one is left as it is. The handle takes the
  // new name only when the rename succeeds.
  void RenameTo(std::string_view new_name);

  // Reading (nothing at all, and at the end, unless open for reading).
  // The next line (the rules of LineReader), with the same skip ahead and
  // count of the lines passed over.
  const Line& ReadLine(std::string_view needle = {}, PassedLines* passed = nullptr);
  // True when no byte is left to read.
  bool AtEnd();
  // Starts reading again at the first byte; a read that failed before
  // stays counted.
  void Rewind();
  // Moves reading to the end of the file, for a copy of it made by offsets.
  void MoveToEnd();
  // The offset of the next unread byte.
  uint64_t ReadOffset() const { return reader_.Offset(); }
  // The file's bytes [begin, end) while the read-ahead still holds them.
  std::string_view Buffered(uint64_t begin, uint64_t end) const {
    return mode_ == Mode::kReading ? reader_.Buffered(begin, end) : std::string_view();
  }

  // Writing. Adds bytes to the pending output, which goes out in writes
  // that start page-aligned in the buffer and, but for the first, in the
  // file; an integer is put as its decimal text.
  void Put(std::string_view bytes);
  void Put(char byte);
  void Put(int32_t value);
  void EndLine();
  // As Put of first and then second, but the bytes go out in one write with
  // what was put before, or in the next, never cut at the buffer's edge
  // (unless they are more than it holds): an append of whole lines so put
  // can only be cut between lines.
  void PutWhole(std::string_view first, std::string_view second);
  // Adds the bytes [begin, end) of source's open file, by the kernel's copy
  // where the file systems allow it (on some, the data is then shared, not
  // copied) and by reading and writing where not.
  void CopyFrom(const DataFile& source, uint64_t begin, uint64_t end);
  // Gives the open file the permission bits of source's open file, and its
  // owner and group where the process may set them.
  void TakeModeOf(const DataFile& source);

  // True when path, not followed if it is a link, names the file this
  // handle has open, or had open last.
  bool IsNamedBy(std::string_view path) const;
  // True when the file open for reading is empty or does not end in an LF:
  // its last line has no line end, and an append would continue it.
  bool EndsOpen() const;
  // The text of the last line of the file open for reading (CRs dropped):
  // the bytes after its last LF.
  std::string LastLine() const;
  // The size of the open file when it was opened.
  uint64_t OpenedSize() const { return opened_size_; }

  const std::string& name() const { return name_; }
  Mode mode() const { return mode_; }
  // The error of the last open, or of a read or write since it; 0 for none.
  // A closed handle keeps the answer for its last open.
  int error() const { return error_ != 0 ? error_ : reader_.error(); }
  bool Failed() const { return error() != 0; }

 private:
  void Open(int flags, Mode mode, mode_t create_mode = 0666);
  void Adopt(int fd, Mode mode);
  void Flush();
  void FlushWholePages();
  void WriteBytes(const char* bytes, size_t size);
  void CopyByReading(const DataFile& source, uint64_t begin, uint64_t end);

  std::string name_;
  int fd_ = -1;
  Mode mode_ = Mode::kClosed;
  struct FreeBuffer {
    void operator()(char* buffer) const;
  };
  std::unique_ptr<char[], FreeBuffer> buffer_;
  LineReader reader_;
  size_t pending_ = 0;
  int error_ = 0;
  int64_t append_start_ = -1;
  int64_t written_ = 0;  // the file offset where the pending bytes go
  uint64_t opened_size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Makes the library copy by reading and writing, as where the kernel cannot
// copy between two files; for tests of that path.
void UseKernelCopyForTest(bool enabled);

// Removes the named file or link if it exists; a failure is ignored.
void RemoveDataFile(std::string_view name);
// Whether the process may write the named file (following a link); sets
// error to the reason when not.
bool MayWrite(std::string_view name, int& error);
// Whether the name is a symbolic link.
bool IsSymbolicLink(std::string_view name);
// The absolute path of the file that name leads to through its links, or
// empty with error set.
std::string ResolvedPath(std::string_view name, int& error);

// An exclusive lock on the working directory, held while it lives: one
// Zuvok at a time uses the data files there. Where linked_file is a link
// into another directory, which other directories' links may lead to as
// well, that directory is locked too. Taking it waits for the holders;
// where the file system has no such locks, it is simply not held. The
// kernel releases it when the process ends, however it ends.
class DirectoryLock {
 public:
  explicit DirectoryLock(std::string_view linked_file);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace zuvok
