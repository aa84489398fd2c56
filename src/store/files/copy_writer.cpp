// The copy of the knowledge file that a rewrite writes. The runs that stay
// as they are go by the kernel's copy, and only the lines that change, or
// are new, pass through the program. The runs wait to be copied until the
// source has been read through (PutWaiting), which the kernel does fastest,
// unless a changed line comes first or so many wait that memory would grow
// with the file. Once lines have been added or left out, the rest lands at
// another offset within its pages than it stands in the source, which the
// kernel copies slowly; such runs are written from the bytes just read
// instead, where they stand in the read-ahead, handed over before it is
// refilled (and, for a large file, written while the next stretch is read
// into the other buffer).
#include "store/files/copy_writer.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace zuvok {
namespace {

// The pieces that may wait: a few for each place where an answer goes in a
// conversation's line, and a bound for a batch of a text, which inserts
// and removes lines all over the file.
constexpr size_t kMostWaiting = 4096;

// A file that no name leads to any more is closed without waiting from this
// size on: the kernel took 13 ms to free 100 MiB on a tmpfs, 61 ms for
// 167 MB on ext4.
constexpr uint64_t kBackgroundCloseSize = 8 << 20;

}  // namespace

// What the thread shares with the writer; the thread holds it too, so that
// it outlives a writer that leaves the thread a last close.
struct CopyWriter::Thread {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<iovec> handed;  // what the thread writes now
  bool busy = false;          // handed is not written yet
  bool stopping = false;
  int error = 0;
  int close_last = -1;  // a descriptor that the thread closes as it ends

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return busy || stopping; });
      if (!busy) break;
      const int error_before = error;
      lock.unlock();
      int64_t written = 0;
      // After a failed write nothing more is written: the file would miss
      // the bytes that failed.
      int failure = 0;
      if (error_before == 0) failure = WriteAllPieces(fd, handed, written);
      handed.clear();
      lock.lock();
      if (error == 0) error = failure;
      busy = false;
      changed.notify_all();
    }
    const int last = close_last;
    lock.unlock();
    if (last >= 0) (void)::close(last);
  }
};

CopyWriter::~CopyWriter() {
  source_.reading().Listen(nullptr);
  copy_.Shut();
  source_.Shut();
  (void)Stop();
}

void CopyWriter::Begin(bool in_background) {
  source_.reading().Listen(this);
  if (!in_background) return;
  if (!read_turn_) read_turn_ = NewFileBuffer();
  source_.reading().ReadInTurns(read_turn_.get());
  copy_.output().WriteThrough(*this);
}

bool CopyWriter::Start(int fd) {
  (void)Stop();
  if (!output_turn_) output_turn_ = NewFileBuffer();
  idle_ = output_turn_.get();
  auto thread = std::make_shared<Thread>();
  thread->fd = fd;
  // The thread starts with every signal blocked, so that an interrupt
  // reaches the thread that reads the terminal, and a write over the size
  // limit fails with EFBIG on this thread as it would on that one.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    running_ = std::thread([thread] { thread->Run(); });
    thread_ = std::move(thread);
  } catch (const std::system_error&) {
    // No thread (a limit on processes): the copy is written by its handle.
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return running_.joinable();
}

int CopyWriter::Wait() {
  if (!thread_) return 0;
  std::unique_lock lock(thread_->mutex);
  thread_->changed.wait(lock, [this] { return !thread_->busy; });
  return thread_->error;
}

char* CopyWriter::Hand(std::vector<iovec>& pieces, char* filled) {
  {
    std::unique_lock lock(thread_->mutex);
    thread_->changed.wait(lock, [this] { return !thread_->busy; });
    // The vector written last comes back, to be filled again.
    thread_->handed.swap(pieces);
    pieces.clear();
    thread_->busy = true;
    thread_->changed.notify_all();
  }
  // The buffer just handed over stays as it is while the other one fills,
  // whose write has ended.
  char* next = idle_;
  idle_ = filled;
  return next;
}

int CopyWriter::Stop() {
  if (!running_.joinable()) return 0;
  {
    std::unique_lock lock(thread_->mutex);
    thread_->changed.wait(lock, [this] { return !thread_->busy; });
    thread_->stopping = true;
    thread_->changed.notify_all();
  }
  running_.join();
  return std::exchange(thread_, nullptr)->error;
}

void CopyWriter::CloseSource() {
  if (!running_.joinable() || source_.mode() != DataFile::Mode::kReading ||
      source_.identity().size < kBackgroundCloseSize) {
    source_.Shut();
    return;
  }
  copy_.Shut();  // the copy writes nothing more on the thread
  const int fd = source_.GiveUpDescriptor();
  {
    std::unique_lock lock(thread_->mutex);
    thread_->changed.wait(lock, [this] { return !thread_->busy; });
    thread_->close_last = fd;
    thread_->stopping = true;
    thread_->changed.notify_all();
  }
  running_.detach();
  thread_ = nullptr;
}

void CopyWriter::BeforeRefill() { copy_.output().Flush(); }

void CopyWriter::CopyUpTo(uint64_t offset) {
  if (offset <= done_) return;
  const bool shifted = (out_ - done_) % kFilePageSize != 0;
  out_ += offset - done_;
  if (shifted) {
    std::string_view bytes = source_.reading().Buffered(done_, offset);
    if (!bytes.empty()) {
      PutWaiting();
      copy_.output().PutInPlace(bytes);
      done_ = offset;
      return;
    }
  }
  Queue(offset, {}, false);
}

void CopyWriter::PutLine(std::string_view text) {
  out_ += text.size() + 1;
  Queue(done_, text, true);
}

void CopyWriter::Replace(const Line& line) {
  Drop(line);
  PutWaiting();  // the line's text lasts only until the next read
  copy_.Put(line.text);
  copy_.EndLine();
  out_ += line.text.size() + 1;
}

void CopyWriter::Drop(const Line& line) {
  CopyUpTo(line.begin);
  done_ = line.end;
}

void CopyWriter::Queue(uint64_t end, std::string_view text, bool has_text) {
  // A run that follows the last one directly joins it.
  if (!has_text && !waiting_.empty() && !waiting_.back().has_text && waiting_.back().end == done_) {
    waiting_.back().end = end;
  } else {
    if (waiting_.size() >= kMostWaiting) PutWaiting();
    waiting_.push_back({done_, end, text, has_text});
  }
  done_ = end;
}

void CopyWriter::Flush() {
  PutWaiting();
  copy_.output().Flush();
}

void CopyWriter::EndWalk() {
  Flush();
  // Nothing of the copy waits in the source's read-ahead any more, nor is
  // written from there.
  copy_.output().AwaitWrites();
  source_.reading().Listen(nullptr);
}

void CopyWriter::PutWaiting() {
  for (const Piece& piece : waiting_) {
    copy_.output().CopyFrom(source_.reading(), piece.begin, piece.end);
    if (piece.has_text) {
      copy_.Put(piece.text);
      copy_.EndLine();
    }
  }
  waiting_.clear();
}

}  // namespace zuvok
