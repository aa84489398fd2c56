// The handle through which every data file is read and written.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"
#include "store/files/file_identity.h"

namespace zuvok {

// The error a handle reports for a FIFO, device, directory or socket in the
// place of a data file: such a file is never opened.
inline constexpr int kNotARegularFile = -1;
// The error of OpenUnnamed where the file system has no files without a
// name.
inline constexpr int kNoUnnamedFiles = -2;
// The error a handle reports for a symbolic link in the place of a data
// file that neither the user the process runs as nor root owns: it is not
// followed (FollowedLinkError).
inline constexpr int kLinkOfAnotherUser = -3;

// The text of an error that a handle reports: strerror's, or "not a
// regular file".
std::string ErrorText(int error);

// Writes pieces to fd at its offset, in order, going on after short writes
// and EINTR, and adds the bytes written to written. Returns 0, or the error
// of the write that failed (EIO for one that wrote nothing), after which
// nothing more is written. The pieces are used up as they are written.
int WriteAllPieces(int fd, std::span<iovec> pieces, int64_t& written);

// Where a handle's output goes when it is written on a thread of its own
// (CopyWriter, which states what the bytes handed over must do).
class BackgroundOutput {
 public:
  // Starts writing to fd from its offset; false where it cannot, and the
  // handle then writes itself.
  virtual bool Start(int fd) = 0;
  // Waits until the write handed over before has ended, then hands pieces
  // over (leaving the vector empty); filled is the output buffer that they
  // were put into. Returns the output buffer to fill next.
  virtual char* Hand(std::vector<iovec>& pieces, char* filled) = 0;
  // Waits until what was handed over has been written; returns 0, or the
  // error of the first write that failed.
  virtual int Wait() = 0;

 protected:
  ~BackgroundOutput() = default;
};

// One data file: the name it is bound to, a mode and its buffers. A failed
// read or write is kept as the handle's error, which sticks until the next
// open: each write also returns whether the handle is still without one, as
// Sync and Shut do, and once it has one nothing more is written. A handle
// that is not open for reading reads as empty and at its end, and one that
// is not open for writing drops what it is given. Only regular files are
// opened, and no open waits. Nothing here writes to standard error: what
// the user sees of a failed system call is that error, which the caller
// tells (ReportFailure, "zuvok: NAME: REASON") or acts on. The identity of
// the file opened is a FileIdentity; a copy written on a thread of its own
// is a CopyWriter's.
class DataFile {
 public:
  enum class Mode { kClosed, kReading, kWriting };
  // The size of each read and of the pending output.
  static constexpr size_t kBufferSize = 1024 * 1024;
  // The kernel's page: reads and writes that start on its boundaries are
  // the fastest.
  static constexpr size_t kPageSize = 4096;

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
  // Creates a file with no name in directory, mode 0600: nothing of it is
  // left when the process ends before LinkAs. The bound name stays, for
  // reports. Fails where the file system has no such files
  // (kNoUnnamedFiles).
  void OpenUnnamed(const std::string& directory);
  // Gives the file open for writing the name path, which no file may have
  // yet; the handle takes the name. Returns 0, or the error (EEXIST when a
  // file has that name), which leaves the handle as it was.
  int LinkAs(const std::string& path);
  // Creates the bound name as a file of the program's own, or empties the
  // regular file of that name in place; never through a link. Mode 0600,
  // for a new file.
  void OpenOwn();
  // Makes room on the disk for size more bytes at the end of the file open
  // for appending, without changing its size, so that an append of them
  // cannot find the disk full. Returns false when there is no room (the
  // error is kept), or when the file-size limit would stop the append; a
  // file system that cannot reserve room counts as done.
  bool Reserve(uint64_t size);
  // Writes out what is pending and waits until the file's data is on the
  // disk, as the rename that publishes a file or a lock's release needs.
  // A file system that cannot sync is taken as it is. Returns whether the
  // data is there; a failure counts as a failed write.
  bool Sync();
  // Writes out what is pending and closes; nothing on a closed handle. If
  // writing an append failed, the file is cut back to its size at the open
  // and that is synced, so it never ends in a partial line. Returns whether
  // the handle ended without an error; CutBackError tells whether the
  // cut-back itself failed.
  bool Shut();
  // The error of the last cut-back of a failed append that did not reach
  // the disk (the file may end in a part of that append), or 0.
  int CutBackError() const { return cut_back_error_; }
  // Ends the reading of a file open for reading and closes the handle
  // without closing the file: returns its descriptor, which the caller
  // closes; -1 on a handle not open for reading.
  int GiveUpDescriptor();

  // Reading (nothing at all, and at the end, unless open for reading).
  // The next line (the rules of LineReader), with the same skip ahead; or
  // the next line that can begin with one of up to eight needles.
  const Line& ReadLine(std::string_view needle = {});
  const Line& ReadLine(std::span<const std::string_view> needles) { return reader_.ReadLine(needles); }
  // Or the next line after the answer lines that LineReader passes over,
  // and the lines that sieve does not want.
  const Line& ReadLine(PassAnswers pass, const LineSieve* sieve = nullptr) {
    return reader_.ReadLine(pass, sieve);
  }
  // True when no byte is left to read.
  bool AtEnd();
  // Starts reading again at the first byte; a read that failed before
  // stays counted.
  void Rewind();
  // Moves reading to the end of the file, for a copy of it made by offsets.
  void MoveToEnd();
  // Reads up to size bytes at offset of the file open for reading, without
  // moving the reading; returns how many, 0 at its end or on an error (or
  // on a handle not open for reading).
  size_t ReadAt(uint64_t offset, char* into, size_t size) const;
  // For a reader that frames no lines: the next bytes of the file open for
  // reading, up to size of them (at most kBufferSize), read into the
  // handle's buffer and valid until the next read. Empty at the end of the
  // file, after a failed read (which error() then tells) and on a handle
  // not open for reading. ReadLine and ReadOffset know nothing of them.
  std::string_view ReadBlock(size_t size);
  // The offset of the next unread byte.
  uint64_t ReadOffset() const { return reader_.Offset(); }
  // The file's bytes [begin, end) while the read-ahead still holds them:
  // until the next refill, which listener (or nobody) is told of first, up
  // to Shut.
  std::string_view Buffered(uint64_t begin, uint64_t end) const {
    return mode_ == Mode::kReading ? reader_.Buffered(begin, end) : std::string_view();
  }
  void ListenToRefills(RefillListener* listener) { reader_.Listen(listener); }
  // The offset just past the bytes read ahead, up to which Buffered holds
  // them from the next unread one.
  uint64_t ReadAheadEnd() const { return reader_.Offset() + reader_.Unread().size(); }
  // Moves reading to offset, the start of a line, within the bytes that
  // Buffered holds (LineReader::MoveTo); false, moving nothing, elsewhere.
  bool MoveReadingTo(uint64_t offset) { return mode_ == Mode::kReading && reader_.MoveTo(offset); }
  // From the next refill on, until the file is shut, rewound or moved to
  // its end, reads fill the handle's buffer and second (a NewBuffer) in
  // turn, each read half of kBufferSize, as LineReader::ReadInTurnsWith.
  void ReadInTurns(char* second);

  // Writing. Adds bytes to the pending output, which goes out in writes
  // that start page-aligned in the buffer and, but for the first, in the
  // file. Each returns whether the handle is open for writing and without
  // an error so far.
  bool Put(std::string_view bytes);
  bool Put(char byte);
  bool Put(int) = delete;  // a number is no byte
  bool EndLine();
  // As Put of first and then second, but the bytes go out in one write with
  // what was put before, or in the next, never cut at the buffer's edge
  // (unless they are more than it holds): an append of whole lines so put
  // can only be cut between lines.
  bool PutWhole(std::string_view first, std::string_view second);
  // As Put, but the bytes go out from where they stand, without a copy
  // into the buffer: they must stay there until Flush, or, written through
  // a BackgroundOutput, until that write has ended.
  bool PutInPlace(std::string_view bytes);
  // Writes out all that is pending (not to the disk: Sync does that), or
  // hands it over to the BackgroundOutput.
  void Flush();
  // From now until Shut, the pending output goes out through output while
  // the caller goes on: each write is handed over once the one before it
  // has ended, and a failure shows from the next write, Sync or Shut on.
  // Where output cannot start, the writes are made here as before.
  void WriteThrough(BackgroundOutput& output);
  // Waits until the writes handed over have ended.
  void AwaitWrites();
  // Adds the bytes [begin, end) of source's open file, by the kernel's copy
  // where the file systems allow it (on some, the data is then shared, not
  // copied) and by reading and writing where not.
  bool CopyFrom(const DataFile& source, uint64_t begin, uint64_t end);
  // Gives the open file the permission bits of source's open file, and its
  // owner and group where the process may set them (the owner, and then
  // the group, may be refused: the file then stays the process's). Returns
  // false, with the error kept, when the permission bits could not be set
  // or source could not be looked at.
  bool TakeModeOf(const DataFile& source);

  // Counts the opens of this handle that succeeded: each file it opens has
  // a number of its own, which a file opened later never has.
  uint64_t opening() const { return openings_; }
  // The file this handle has open, or had open last, as it stood at the
  // open; no file before any open, or after a failed one.
  const FileIdentity& identity() const { return identity_; }
  // True when the file open for reading is empty or does not end in an LF:
  // its last line has no line end, and an append would continue it.
  bool EndsOpen() const;
  // The size of the open file when it was opened.
  uint64_t OpenedSize() const { return identity_.size; }
  // The open file's status as fstat gives it now; false when the handle is
  // closed or fstat fails.
  bool StatusNow(struct stat& status) const;
  // Whether the file open for reading has been written to since it was
  // opened (FileIdentity::ChangedIn, WrittenIn); true, as of a file that
  // cannot be vouched for, when it is not open for reading or fstat fails.
  bool ChangedSinceOpen() const;
  bool WrittenSinceOpen() const;

  const std::string& name() const { return name_; }
  Mode mode() const { return mode_; }
  // A page-aligned buffer of the size of a handle's own.
  struct FreeBuffer {
    void operator()(char* buffer) const;
  };
  using Buffer = std::unique_ptr<char[], FreeBuffer>;
  static Buffer NewBuffer();
  // The error of the last open, or of a read or write since it; 0 for none.
  // A closed handle keeps the answer for its last open.
  int error() const { return error_ != 0 ? error_ : reader_.error(); }
  bool Failed() const { return error() != 0; }

 private:
  void Open(int flags, Mode mode, mode_t create_mode = 0666);
  void OpenPath(const std::string& path, int flags, Mode mode, mode_t create_mode);
  void BeginOpen();
  void Adopt(int fd, Mode mode);
  void FlushWholePages();
  void WriteBytes(const char* bytes, size_t size);
  void WriteAll(std::span<iovec> pieces);
  void ListPending();
  void WritePieces();
  void HandOver();
  void StartWriteback();
  void CopyByReading(const DataFile& source, uint64_t begin, uint64_t end);

  std::string name_;
  int fd_ = -1;
  Mode mode_ = Mode::kClosed;
  Buffer buffer_;
  // The buffer that the pending output fills: buffer_, or, written through
  // output_, the one that it gave back.
  char* out_ = nullptr;
  BackgroundOutput* output_ = nullptr;
  LineReader reader_;
  size_t pending_ = 0;
  // The pending output once bytes have been put in place: the pieces in
  // file order, the buffer's bytes before listed_ among them.
  std::vector<iovec> pieces_;
  size_t listed_ = 0;
  int error_ = 0;
  int cut_back_error_ = 0;
  int64_t append_start_ = -1;
  int64_t written_ = 0;  // the file offset where the pending bytes go
  FileIdentity identity_;
  uint64_t openings_ = 0;
  int64_t written_back_ = 0;  // the offset up to which writeback was started
};

// With false, makes every copy go by reading and writing, as where the
// kernel cannot copy between two files; with true, the kernel copies
// where it can, as at start-up. For tests of both paths.
void UseKernelCopyForTest(bool enabled);

}  // namespace zuvok
