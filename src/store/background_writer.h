// Writing a file on a thread of its own while the caller goes on: the copy
// of a large knowledge file is written out while the next stretch of it is
// read and walked.
#pragma once

#include <sys/uio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace zuvok {

// Writes pieces to fd at its offset, in order, going on after short writes
// and EINTR, and adds the bytes written to written. Returns 0, or the error
// of the write that failed (EIO for one that wrote nothing), after which
// nothing more is written. The pieces are used up as they are written.
int WriteAllPieces(int fd, std::span<iovec> pieces, int64_t& written);

// One thread that writes what it is handed to one descriptor, one hand at a
// time, in the order handed.
class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  ~BackgroundWriter() { Stop(); }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Starts the thread, writing to fd from its offset; fd must stay open
  // until Stop. Returns false where no thread can be started: the caller
  // writes itself then.
  bool Start(int fd);
  bool running() const { return thread_.joinable(); }
  // Waits until what was handed over has been written. Returns 0, or the
  // error of the first write that failed since Start.
  int Wait();
  // Waits as Wait does, then hands pieces over to be written, leaving the
  // vector empty. Their bytes must stay where they are until the next Wait,
  // Hand or Stop returns.
  void Hand(std::vector<iovec>& pieces);
  // Waits, and ends the thread. Returns as Wait; 0 where no thread runs.
  int Stop();

 private:
  void Run();

  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<iovec> handed_;  // what the thread writes now
  bool busy_ = false;          // handed_ is not written yet
  bool stopping_ = false;
  int error_ = 0;
};

}  // namespace zuvok
