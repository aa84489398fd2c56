// The writing side of a handle: its pending output, and how that reaches
// the file.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/all_pieces.h"
#include "store/files/file_reading.h"

namespace zuvok {

// Where the output goes when it is written on a thread of its own
// (CopyWriter, which states what the bytes handed over must do).
class BackgroundOutput {
 public:
  // Starts writing to fd from its offset; false where it cannot, and the
  // output then writes itself.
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

// The output to one descriptor, which it neither owns nor closes, through
// a buffer of kFileBufferAllocation bytes that it does not own either.
//
// Its error is sticky: the first failed write, reservation, sync or copy
// (a full disk, the file-size limit, an I/O error) is kept until the next
// Start, nothing more is written after it, and every call that writes
// returns whether the output is still active and without one. Not active
// (before Start, after Finish, or started on no descriptor) it drops what
// it is given and its writes return false. Nothing here writes to standard
// error: the caller tells the error, or acts on it.
class FileOutput {
 public:
  // Starts writing to fd (or, with -1, nothing) at its offset, through
  // buffer; size is the file's size at the open. With append, every write
  // goes to the end of a file of that size, and a failed one is cut back
  // at Finish. Forgets the error and the cut-back error before.
  void Start(int fd, char* buffer, uint64_t size, bool append);
  // Writes out what is pending, waits for the writes handed over and ends
  // the output; the descriptor stays open. If an append failed, the file
  // is cut back to its size at Start and that is synced, so that it never
  // ends in a part of the append; CutBackError tells whether that failed.
  // Returns whether the output ended without an error.
  bool Finish();
  bool active() const { return fd_ >= 0; }

  // Adds bytes to the pending output, which goes out in writes that start
  // page-aligned in the buffer and, but for the first, in the file.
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
  // Adds the bytes [begin, end) of the file that source reads, by the
  // kernel's copy where the file systems allow it (on some, the data is
  // then shared, not copied) and by reading and writing where not. A source
  // that is not reading fails the output (EBADF), as would one that ends
  // before end (EIO).
  bool CopyFrom(const FileReading& source, uint64_t begin, uint64_t end);
  // Writes out all that is pending (not to the disk: Sync does that), or
  // hands it over to the BackgroundOutput.
  void Flush();

  // Makes room on the disk for size more bytes after the file's size at
  // Start, without changing its size, so that an append of them cannot
  // find the disk full. Returns false on no room (kept as the error), and
  // when the file-size limit would stop the append (EFBIG, kept); a file
  // system that cannot reserve room counts as done.
  bool Reserve(uint64_t size);
  // Writes out what is pending and waits until the file's data is on the
  // disk, as the rename that publishes a file or a lock's release needs. A
  // file system that cannot sync is taken as it is. Returns whether the
  // data is there; a failure is kept as the error.
  bool Sync();

  // From now until Finish, the pending output goes out through output
  // while the caller goes on: each write is handed over once the one
  // before it has ended, and a failure shows from the next write, Sync or
  // Finish on. Where output cannot start, the writes are made here.
  void WriteThrough(BackgroundOutput& output);
  // Waits until the writes handed over have ended; a failure of theirs
  // becomes the error.
  void AwaitWrites();

  // Keeps error as the output's error, unless it has one already: for a
  // failure of the file that the output writes that its writes must not
  // outlast (its mode, its close).
  void Fail(int error) {
    if (error_ == 0) error_ = error;
  }
  // The error kept since Start, or 0.
  int error() const { return error_; }
  // The error of the last cut-back of a failed append that did not reach
  // the disk (the file may end in a part of that append), or 0.
  int CutBackError() const { return cut_back_error_; }

 private:
  void FlushWholePages();
  void WriteBytes(const char* bytes, size_t size);
  void WriteAll(std::span<iovec> pieces);
  void ListPending();
  void WritePieces();
  void HandOver();
  void StartWriteback();
  void CopyByReading(int source, uint64_t begin, uint64_t end);

  int fd_ = -1;
  char* buffer_ = nullptr;
  // The buffer that the pending output fills: buffer_, or, written through
  // output_, the one that it gave back.
  char* out_ = nullptr;
  BackgroundOutput* output_ = nullptr;
  size_t pending_ = 0;
  // The pending output once bytes have been put in place: the pieces in
  // file order, the buffer's bytes before listed_ among them.
  std::vector<iovec> pieces_;
  size_t listed_ = 0;
  int error_ = 0;
  int cut_back_error_ = 0;
  uint64_t size_ = 0;          // the file's size at Start
  int64_t append_start_ = -1;  // where a failed append is cut back to
  int64_t written_ = 0;        // the file offset where the pending bytes go
  int64_t written_back_ = 0;   // the offset up to which writeback was started
};

// With false, makes every copy go by reading and writing, as where the
// kernel cannot copy between two files; with true, the kernel copies
// where it can, as at start-up. For tests of both paths.
void UseKernelCopyForTest(bool enabled);

}  // namespace zuvok
