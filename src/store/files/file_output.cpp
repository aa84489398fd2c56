// The writing side of a handle.
#include "store/files/file_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "store/files/file_buffer.h"

namespace zuvok {
namespace {

// glibc copies large blocks with "rep movsb", which some processors run at
// a tenth of their speed when the destination is unaligned; blocks of up
// to 2 KiB are copied with vector moves, fast at any alignment.
constexpr size_t kCopyPiece = 2048;

void CopyBytes(char* to, const char* from, size_t size) {
  for (size_t at = 0; at < size; at += kCopyPiece)
    std::memcpy(to + at, from + at, std::min(kCopyPiece, size - at));
}

// Process-wide: whether copies go by the kernel; only tests turn it off,
// and their fixture turns it on again.
bool kernel_copy = true;

// The errors with which copy_file_range says that it cannot copy between
// these two files at all, rather than that the copy failed.
bool CannotCopyInKernel(int error) {
  return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// Writeback of a long write is started every so many bytes, so that the
// sync at its end has little left to wait for.
constexpr int64_t kWritebackStep = 8 << 20;

// The most pieces of output that wait for one write: the kernel's limit.
constexpr size_t kMostPieces = IOV_MAX;

// The errors with which fdatasync says that the file system cannot sync at
// all (some special mounts), rather than that the data was lost.
bool CannotSync(int error) { return error == EINVAL || error == ENOTSUP || error == EROFS; }

}  // namespace

void UseKernelCopyForTest(bool enabled) { kernel_copy = enabled; }

void FileOutput::Start(int fd, char* buffer, uint64_t size, bool append) {
  fd_ = fd;
  buffer_ = out_ = buffer;
  output_ = nullptr;
  pending_ = listed_ = 0;
  pieces_.clear();
  error_ = cut_back_error_ = 0;
  size_ = size;
  append_start_ = append ? static_cast<int64_t>(size) : -1;
  written_ = append ? static_cast<int64_t>(size) : 0;
  written_back_ = 0;
}

bool FileOutput::Finish() {
  if (fd_ < 0) return error_ == 0;
  Flush();
  AwaitWrites();
  output_ = nullptr;
  out_ = buffer_;  // nothing is pending in the one given back
  if (error_ != 0 && append_start_ >= 0) {
    // A partial append would leave a cut line for the next append to run
    // into; taking it back loses only what this append was adding, and
    // the shorter size reaches the disk before the next line is stored.
    int result;
    while ((result = ::ftruncate(fd_, append_start_)) < 0 && errno == EINTR) {
    }
    if (result != 0) {
      cut_back_error_ = errno;
    } else if (::fdatasync(fd_) != 0 && !CannotSync(errno)) {
      cut_back_error_ = errno;
    }
  }
  fd_ = -1;
  return error_ == 0;
}

bool FileOutput::Reserve(uint64_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  if (size == 0) return true;
  // A file-size limit does not stop fallocate that keeps the size; the
  // write would meet it.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size_ + size > static_cast<uint64_t>(limit.rlim_cur)) {
    error_ = EFBIG;
    return false;
  }
  int result;
  do {
    result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return true;
  error_ = errno;
  return false;
}

bool FileOutput::Sync() {
  if (fd_ < 0) return false;
  Flush();
  AwaitWrites();
  if (error_ == 0 && ::fdatasync(fd_) != 0 && !CannotSync(errno)) error_ = errno;
  return error_ == 0;
}

bool FileOutput::Put(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  while (!bytes.empty() && error_ == 0) {
    if (pending_ == kFileBufferSize) FlushWholePages();
    size_t taken = std::min(bytes.size(), kFileBufferSize - pending_);
    CopyBytes(out_ + pending_, bytes.data(), taken);
    pending_ += taken;
    bytes.remove_prefix(taken);
  }
  return error_ == 0;
}

bool FileOutput::PutWhole(std::string_view first, std::string_view second) {
  if (fd_ < 0) return false;
  if (pending_ > 0 && pending_ + first.size() + second.size() > kFileBufferSize) Flush();
  return Put(first) && Put(second);
}

bool FileOutput::Put(char byte) { return Put(std::string_view(&byte, 1)); }

bool FileOutput::EndLine() { return Put('\n'); }

bool FileOutput::CopyFrom(const FileReading& source, uint64_t begin, uint64_t end) {
  if (fd_ < 0 || error_ != 0) return false;
  if (begin >= end) return true;
  if (!source.active()) {
    error_ = EBADF;  // the copy would miss bytes of the source
    return false;
  }
  // A run that would land at another offset within a page than it stands
  // at in the source makes the kernel copy each page in two pieces, at a
  // third of its speed; reading it and writing it out is faster then.
  const uint64_t lands_at = static_cast<uint64_t>(written_) + pending_;
  if (kernel_copy && (lands_at - begin) % kFilePageSize == 0) {
    // The copied bytes follow those put before.
    Flush();
    AwaitWrites();
    auto from = static_cast<loff_t>(begin);
    while (error_ == 0 && static_cast<uint64_t>(from) < end) {
      size_t size = static_cast<size_t>(std::min<uint64_t>(end - static_cast<uint64_t>(from), 1u << 30));
      ssize_t n =
          ::copy_file_range(source.fd(), &from, fd_, nullptr, std::min<size_t>(size, kWritebackStep), 0);
      if (n > 0) {
        written_ += n;
        StartWriteback();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Copying nothing while bytes remain means the same as the errors
      // with which the kernel refuses such a copy: read and write instead.
      if (n == 0 || CannotCopyInKernel(errno)) break;
      error_ = errno;  // a full disk, a size limit: as a failed write
      return false;
    }
    begin = static_cast<uint64_t>(from);
  }
  CopyByReading(source.fd(), begin, end);
  return error_ == 0;
}

void FileOutput::CopyByReading(int source, uint64_t begin, uint64_t end) {
  // A short run joins the pending output, so that many of them go out in
  // one write; a long one is read to the start of the buffer, where the
  // kernel fills it fastest.
  if (end - begin >= kFileBufferSize / 4) Flush();
  while (begin < end && error_ == 0) {
    if (pending_ == kFileBufferSize) Flush();
    size_t size = static_cast<size_t>(std::min<uint64_t>(end - begin, kFileBufferSize - pending_));
    ssize_t n = ::pread(source, out_ + pending_, size, static_cast<off_t>(begin));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;  // the source ended early: the copy is cut
      return;
    }
    pending_ += static_cast<size_t>(n);
    begin += static_cast<uint64_t>(n);
  }
}

void FileOutput::Flush() {
  if (output_ != nullptr) {
    ListPending();
    HandOver();
  } else if (pieces_.empty()) {
    WriteBytes(out_, pending_);
  } else {
    ListPending();
    WritePieces();
  }
  pending_ = listed_ = 0;
}

void FileOutput::WriteThrough(BackgroundOutput& output) {
  if (fd_ < 0 || output_ != nullptr) return;
  Flush();
  // Where it cannot start, the writes are made here, as before.
  if (output.Start(fd_)) output_ = &output;
}

void FileOutput::AwaitWrites() {
  if (output_ == nullptr) return;
  const int error = output_->Wait();
  if (error_ == 0) error_ = error;
}

void FileOutput::HandOver() {
  // The write handed over before ends first, even with nothing to hand
  // over now: its bytes may be about to be read over.
  AwaitWrites();
  if (pieces_.empty()) return;
  if (error_ != 0) {
    pieces_.clear();  // as after a failed write: the rest is dropped
    return;
  }
  // All that was handed over before is in the file now.
  StartWriteback();
  for (const iovec& piece : pieces_) written_ += static_cast<int64_t>(piece.iov_len);
  out_ = output_->Hand(pieces_, out_);
}

bool FileOutput::PutInPlace(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  if (bytes.empty()) return true;
  ListPending();
  // Bytes that follow the last piece where they stand join it.
  if (!pieces_.empty() &&
      static_cast<const char*>(pieces_.back().iov_base) + pieces_.back().iov_len == bytes.data()) {
    pieces_.back().iov_len += bytes.size();
  } else {
    pieces_.push_back({const_cast<char*>(bytes.data()), bytes.size()});
  }
  if (pieces_.size() >= kMostPieces) Flush();
  return error_ == 0;
}

void FileOutput::ListPending() {
  if (pending_ > listed_) pieces_.push_back({out_ + listed_, pending_ - listed_});
  listed_ = pending_;
}

void FileOutput::WritePieces() {
  WriteAll(pieces_);
  pieces_.clear();
}

void FileOutput::FlushWholePages() {
  if (!pieces_.empty() || output_ != nullptr) {
    Flush();
    return;
  }
  // Writes that end on a page boundary of the file keep every later write
  // page-aligned in both the buffer and the file, which the kernel copies
  // fastest; the few bytes past the boundary wait for the next write.
  size_t tail = static_cast<size_t>((written_ + static_cast<int64_t>(pending_)) % kFilePageSize);
  if (tail == pending_) tail = 0;
  WriteBytes(out_, pending_ - tail);
  std::memmove(out_, out_ + pending_ - tail, tail);
  pending_ = tail;
}

void FileOutput::WriteBytes(const char* bytes, size_t size) {
  iovec piece = {const_cast<char*>(bytes), size};
  WriteAll({&piece, 1});
}

void FileOutput::WriteAll(std::span<iovec> pieces) {
  if (error_ != 0) return;
  if (const int error = WriteAllPieces(fd_, pieces, written_); error != 0) {
    // A full disk, a size limit or an I/O error: the rest of this file's
    // output is dropped, and the failure is kept for Finish and for the
    // rotation, which must not put a cut copy in place.
    error_ = error;
    return;
  }
  StartWriteback();
}

void FileOutput::StartWriteback() {
  if (written_ - written_back_ < kWritebackStep) return;
  // Only a hint to the kernel: a failure changes nothing.
  (void)::sync_file_range(fd_, written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE);
  written_back_ = written_;
}

}  // namespace zuvok
