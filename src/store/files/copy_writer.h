// The copy of the knowledge file that a rewrite writes, and the thread that
// writes it.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "common/line_reader.h"
#include "store/files/data_file.h"

namespace zuvok {

// Writes source's bytes into copy in file order, as the caller walks the
// lines of source: the caller says where lines are inserted and which are
// left out or written anew, and every other byte of source is copied as it
// stands. The copy is complete once EndWalk has been called after the last
// line. Only the knowledge file's rewrite uses it; source and copy are the
// rewrite's, and outlive the writer.
//
// For a large source the copy is written on a thread of the writer's own
// while the walk goes on, and the writer owns the second buffer of each
// side: the one that source reads into in turn with its own, and the one
// that the copy's pending output fills while the other is written. The one
// rule of that overlap, which holds here and nowhere else: bytes handed to
// the thread stay where they are until their write has ended. The copy
// hands its output over only once the write before it has ended, and then
// fills the other buffer; runs written from where they stand in source's
// read-ahead are handed over before every refill of source, and a window of
// source is refilled only at the refill after the next one, by when the
// write of its runs has ended.
//
// No function here reports a failed system call itself: a failed write or
// copy is the copy's error (DataFile::error), from which its Sync and Shut
// return false, and a failed read of the source is the source's.
class CopyWriter final : private RefillListener, private BackgroundOutput {
 public:
  CopyWriter(DataFile& source, DataFile& copy) : source_(source), copy_(copy) {}
  // Ends the thread, after the write in flight. Source and copy are shut
  // first where they are still open, as their second buffers go with the
  // writer.
  ~CopyWriter();
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;

  // Starts the walk, with source open for reading and copy for writing.
  // in_background: source reads in turns and the copy is written on the
  // writer's thread, or, where no thread can be started, as before.
  void Begin(bool in_background);

  // Copies the bytes of source up to offset that are not yet dealt with.
  void CopyUpTo(uint64_t offset);
  // Adds a new line; its text must stay as it is until the walk ends.
  void PutLine(std::string_view text);
  // Writes line's text and an LF in place of its bytes in source: a line
  // with a CR, or a last line without LF, comes out in the program's form.
  void Replace(const Line& line);
  // Leaves line out of the copy.
  void Drop(const Line& line);
  // Ends the walk: all that waits is written out, every write has ended and
  // source no longer tells the writer of its refills. The copy stays open,
  // written on the thread until it is shut.
  void EndWalk();

  // Shuts source, which no name leads to any more: the kernel frees it at
  // this close, which a large file is not waited for. Its descriptor is
  // then closed by the thread as its last job, once the copy has been shut
  // (the thread ends with it), or here where no thread runs. A failed close
  // of a file only read tells nothing.
  void CloseSource();

 private:
  // Source's bytes [begin, end), then a line of text when there is one.
  struct Piece {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::string_view text;
    bool has_text = false;
  };
  struct Thread;

  // Runs written from source's read-ahead go out before it is refilled.
  void BeforeRefill() override;
  bool Start(int fd) override;
  char* Hand(std::vector<iovec>& pieces, char* filled) override;
  int Wait() override;
  int Stop();

  void Queue(uint64_t end, std::string_view text, bool has_text);
  void PutWaiting();
  void Flush();

  DataFile& source_;
  DataFile& copy_;
  uint64_t done_ = 0;  // source's bytes before this offset are dealt with
  uint64_t out_ = 0;   // and this many bytes of the copy
  std::vector<Piece> waiting_;
  FileBuffer read_turn_;    // source's second read buffer
  FileBuffer output_turn_;  // the copy's second output buffer
  char* idle_ = nullptr;    // the output buffer that is filled next
  std::shared_ptr<Thread> thread_;
  std::thread running_;
};

}  // namespace zuvok
