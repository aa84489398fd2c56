// Writing a file on a thread of its own.
#include "store/background_writer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

namespace zuvok {
namespace {

// The most pieces that one writev takes: the kernel's limit.
constexpr size_t kMostPieces = IOV_MAX;

}  // namespace

int WriteAllPieces(int fd, std::span<iovec> pieces, int64_t& written) {
  int error = 0;
  for (size_t first = 0;;) {
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
    if (first == pieces.size()) break;
    const int count = static_cast<int>(std::min(pieces.size() - first, kMostPieces));
    ssize_t n = ::writev(fd, pieces.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk, a size limit or an I/O error.
      error = n < 0 ? errno : EIO;
      break;
    }
    written += n;
    // On past the pieces written whole, and into the one written in part.
    for (auto left = static_cast<size_t>(n); left > 0;) {
      iovec& piece = pieces[first];
      const size_t taken = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      left -= taken;
      if (piece.iov_len == 0) ++first;
    }
  }
  return error;
}

bool BackgroundWriter::Start(int fd) {
  Stop();
  fd_ = fd;
  error_ = 0;
  stopping_ = false;
  // The thread starts with every signal blocked, so that an interrupt
  // reaches the thread that reads the terminal, and a write over the size
  // limit fails with EFBIG on this thread as it would on that one.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread(&BackgroundWriter::Run, this);
  } catch (const std::system_error&) {
    // No thread (a limit on processes): the caller writes itself.
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return running();
}

int BackgroundWriter::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return error_;
}

void BackgroundWriter::Hand(std::vector<iovec>& pieces) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  // The vector written last comes back, to be filled again.
  handed_.swap(pieces);
  pieces.clear();
  busy_ = true;
  changed_.notify_all();
}

int BackgroundWriter::Stop() {
  if (!running()) return 0;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
  // The failure was this thread's file's: the next file starts without one.
  return std::exchange(error_, 0);
}

void BackgroundWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    const int error_before = error_;
    lock.unlock();
    int64_t written = 0;
    // After a failed write nothing more is written: the file would miss
    // the bytes that failed.
    int error = 0;
    if (error_before == 0) error = WriteAllPieces(fd_, handed_, written);
    handed_.clear();
    lock.lock();
    if (error_ == 0) error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace zuvok
