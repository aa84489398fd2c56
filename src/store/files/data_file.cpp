// The handle through which every data file is read and written.
#include "store/files/data_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "store/files/file_system.h"

namespace zuvok {

namespace {

// The kernel copies file data to and from a page-aligned buffer several
// times faster than to one at an odd offset, which is what malloc gives
// for large blocks.
//
// The data files are read through read() into this buffer, not mapped:
// a scan of a knowledge file of 100 MiB in the page cache (bench/map_or_read,
// medians of 15 runs) took 27.5 ms by read(), 37.5 ms through a mapping of
// the whole file with MADV_SEQUENTIAL, which also puts its 100 MiB in the
// resident set, and 29.3 ms through mappings of 1 MiB in turn (31.1 ms with
// MAP_POPULATE); from tmpfs 30.8, 40.2, 32.1 and 33.4 ms. With the copy as
// well (scan and write 100 MiB on a tmpfs, 4 runs), read() took 82 to
// 101 ms and mappings of 4 MiB 72 to 114 ms: no gain out of the noise. So
// read() stays, with a resident set bounded by this buffer.
constexpr size_t kAllocation = LineReader::kCarry + DataFile::kBufferSize;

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

char* AllocateBuffer() {
  auto* buffer = static_cast<char*>(std::aligned_alloc(DataFile::kPageSize, kAllocation));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

}  // namespace

std::string ErrorText(int error) {
  if (error == kNotARegularFile) return "not a regular file";
  if (error == kNoUnnamedFiles) return "the file system has no unnamed files";
  if (error == kLinkOfAnotherUser) return "a symbolic link of another user, not followed";
  return std::strerror(error);
}

void UseKernelCopyForTest(bool enabled) { kernel_copy = enabled; }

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

DataFile::DataFile() : buffer_(AllocateBuffer()), out_(buffer_.get()) {}

DataFile::Buffer DataFile::NewBuffer() { return Buffer(AllocateBuffer()); }

void DataFile::FreeBuffer::operator()(char* buffer) const { std::free(buffer); }

DataFile::~DataFile() {
  // Nothing is pending between operations, so only the descriptor remains,
  // and a write handed over that may not have ended.
  AwaitWrites();
  if (fd_ >= 0) ::close(fd_);
}

void DataFile::Bind(std::string_view name) {
  assert(mode_ == Mode::kClosed);
  name_.assign(name);
  identity_ = FileIdentity();
}

void DataFile::Open(int flags, Mode mode, mode_t create_mode) {
  BeginOpen();
  int error = 0;
  // Without O_NONBLOCK, opening a FIFO would wait for its other end.
  const int fd = OpenFollowingOwnLinks(name_.c_str(), flags | O_CLOEXEC | O_NONBLOCK, create_mode, error);
  if (fd < 0) {
    // A FIFO without a reader, or a device without its hardware.
    error_ = error == ENXIO ? kNotARegularFile : error;
    return;
  }
  Adopt(fd, mode);
}

void DataFile::BeginOpen() {
  Shut();
  error_ = 0;
  cut_back_error_ = 0;
  identity_ = FileIdentity();
}

void DataFile::OpenPath(const std::string& path, int flags, Mode mode, mode_t create_mode) {
  BeginOpen();
  int fd;
  // Without O_NONBLOCK, opening a FIFO would wait for its other end.
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, create_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO without a reader, or a device without its hardware.
    error_ = errno == ENXIO ? kNotARegularFile : errno;
    return;
  }
  Adopt(fd, mode);
}

void DataFile::Adopt(int fd, Mode mode) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // A FIFO would block or never end, a device could be endless: only a
    // regular file holds data that can be read to its end.
    ::close(fd);
    error_ = kNotARegularFile;
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  mode_ = mode;
  identity_ = FileIdentity::Of(status);
  ++openings_;
  written_back_ = 0;
  written_ = 0;
  append_start_ = -1;
  reader_.Start(mode == Mode::kReading ? fd : -1, buffer_.get(), kAllocation);
}

void DataFile::OpenForReading() { Open(O_RDONLY, Mode::kReading); }

void DataFile::OpenTruncated() { Open(O_WRONLY | O_CREAT | O_TRUNC, Mode::kWriting); }

void DataFile::OpenForAppend() {
  Open(O_WRONLY | O_APPEND, Mode::kWriting);
  if (mode_ == Mode::kWriting) append_start_ = written_ = static_cast<int64_t>(identity_.size);
}

void DataFile::OpenFresh(mode_t mode) {
  Open(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, Mode::kWriting, mode);
}

void DataFile::OpenFreshUnique() {
  BeginOpen();
  std::string name = name_;
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600, never through a link
  if (fd < 0) {
    error_ = errno;
    return;
  }
  name_ = std::move(name);
  Adopt(fd, Mode::kWriting);
}

void DataFile::OpenUnnamed(const std::string& directory) {
  OpenPath(directory, O_TMPFILE | O_WRONLY, Mode::kWriting, 0600);
  // Old kernels take O_TMPFILE for O_DIRECTORY (EISDIR); file systems
  // without such files say EOPNOTSUPP.
  if (error_ == EOPNOTSUPP || error_ == EISDIR || error_ == EINVAL) error_ = kNoUnnamedFiles;
}

int DataFile::LinkAs(const std::string& path) {
  if (mode_ != Mode::kWriting) return EBADF;
  // Through /proc, as linkat with AT_EMPTY_PATH needs a privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    int error = errno;
    if (error == EEXIST || ::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) return error;
  }
  name_ = path;
  return 0;
}

void DataFile::OpenOwn() { Open(O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, Mode::kWriting, 0600); }

bool DataFile::Reserve(uint64_t size) {
  if (mode_ != Mode::kWriting || size == 0) return mode_ == Mode::kWriting;
  // A file-size limit does not stop fallocate that keeps the size; the
  // write would meet it.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      identity_.size + size > static_cast<uint64_t>(limit.rlim_cur)) {
    error_ = EFBIG;
    return false;
  }
  int result;
  do {
    result =
        ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(identity_.size), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return true;
  error_ = errno;
  return false;
}

bool DataFile::Sync() {
  if (mode_ != Mode::kWriting) return false;
  Flush();
  AwaitWrites();
  if (error_ == 0 && ::fdatasync(fd_) != 0 && !CannotSync(errno)) error_ = errno;
  return error_ == 0;
}

bool DataFile::ChangedSinceOpen() const {
  struct stat status;
  if (mode_ != Mode::kReading || ::fstat(fd_, &status) != 0) return true;
  return identity_.ChangedIn(status);
}

bool DataFile::StatusNow(struct stat& status) const { return fd_ >= 0 && ::fstat(fd_, &status) == 0; }

bool DataFile::WrittenSinceOpen() const {
  struct stat status;
  if (mode_ != Mode::kReading || ::fstat(fd_, &status) != 0) return true;
  return identity_.WrittenIn(status);
}

bool DataFile::Shut() {
  if (mode_ == Mode::kClosed) return error() == 0;
  if (mode_ == Mode::kWriting) {
    Flush();
    AwaitWrites();
    output_ = nullptr;
    out_ = buffer_.get();  // nothing is pending in the one given back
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
  }
  reader_.Stop();
  // Linux releases the descriptor even when close reports an error; for a
  // written file the error means the data may not have arrived.
  if (::close(fd_) < 0 && mode_ == Mode::kWriting && error_ == 0) error_ = errno;
  fd_ = -1;
  mode_ = Mode::kClosed;
  return error() == 0;
}

int DataFile::GiveUpDescriptor() {
  if (mode_ != Mode::kReading) return -1;
  reader_.Stop();
  mode_ = Mode::kClosed;
  return std::exchange(fd_, -1);
}

const Line& DataFile::ReadLine(std::string_view needle) { return reader_.ReadLine(needle); }

bool DataFile::AtEnd() { return reader_.AtEnd(); }

void DataFile::Rewind() {
  if (mode_ != Mode::kReading) return;
  if (error_ == 0) error_ = reader_.error();
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = errno;
    reader_.Stop();
    return;
  }
  reader_.Start(fd_, buffer_.get(), kAllocation);
}

void DataFile::MoveToEnd() {
  if (mode_ != Mode::kReading) return;
  if (error_ == 0) error_ = reader_.error();
  if (::lseek(fd_, 0, SEEK_END) < 0) {
    error_ = errno;
    reader_.Stop();
    return;
  }
  reader_.Start(fd_, buffer_.get(), kAllocation);
}

bool DataFile::Put(std::string_view bytes) {
  if (mode_ != Mode::kWriting || error_ != 0) return false;
  while (!bytes.empty() && error_ == 0) {
    if (pending_ == kBufferSize) FlushWholePages();
    size_t taken = std::min(bytes.size(), kBufferSize - pending_);
    CopyBytes(out_ + pending_, bytes.data(), taken);
    pending_ += taken;
    bytes.remove_prefix(taken);
  }
  return error_ == 0;
}

bool DataFile::PutWhole(std::string_view first, std::string_view second) {
  if (mode_ != Mode::kWriting) return false;
  if (pending_ > 0 && pending_ + first.size() + second.size() > kBufferSize) Flush();
  return Put(first) && Put(second);
}

bool DataFile::Put(char byte) { return Put(std::string_view(&byte, 1)); }

bool DataFile::EndLine() { return Put('\n'); }

bool DataFile::CopyFrom(const DataFile& source, uint64_t begin, uint64_t end) {
  if (mode_ != Mode::kWriting || error_ != 0) return false;
  if (begin >= end) return true;
  if (source.mode_ != Mode::kReading) {
    error_ = EBADF;  // the copy would miss bytes of the source
    return false;
  }
  // A run that would land at another offset within a page than it stands
  // at in the source makes the kernel copy each page in two pieces, at a
  // third of its speed; reading it and writing it out is faster then.
  const uint64_t lands_at = static_cast<uint64_t>(written_) + pending_;
  if (kernel_copy && (lands_at - begin) % kPageSize == 0) {
    // The copied bytes follow those put before.
    Flush();
    AwaitWrites();
    auto from = static_cast<loff_t>(begin);
    while (error_ == 0 && static_cast<uint64_t>(from) < end) {
      size_t size = static_cast<size_t>(std::min<uint64_t>(end - static_cast<uint64_t>(from), 1u << 30));
      ssize_t n =
          ::copy_file_range(source.fd_, &from, fd_, nullptr, std::min<size_t>(size, kWritebackStep), 0);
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
  CopyByReading(source, begin, end);
  return error_ == 0;
}

void DataFile::CopyByReading(const DataFile& source, uint64_t begin, uint64_t end) {
  // A short run joins the pending output, so that many of them go out in
  // one write; a long one is read to the start of the buffer, where the
  // kernel fills it fastest.
  if (end - begin >= kBufferSize / 4) Flush();
  while (begin < end && error_ == 0) {
    if (pending_ == kBufferSize) Flush();
    size_t size = static_cast<size_t>(std::min<uint64_t>(end - begin, kBufferSize - pending_));
    ssize_t n = ::pread(source.fd_, out_ + pending_, size, static_cast<off_t>(begin));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;  // the source ended early: the copy is cut
      return;
    }
    pending_ += static_cast<size_t>(n);
    begin += static_cast<uint64_t>(n);
  }
}

bool DataFile::TakeModeOf(const DataFile& source) {
  if (mode_ != Mode::kWriting || error_ != 0) return false;
  struct stat status;
  if (source.fd_ < 0 || ::fstat(source.fd_, &status) != 0) {
    error_ = source.fd_ < 0 ? EBADF : errno;
    return false;
  }
  // The owner first: changing it clears the set-user and set-group bits.
  // It may be refused (another user's file, a file system without owners);
  // the copy then belongs to the process, at least with the old group where
  // the process is in it, and still gets the old permission bits.
  if (::fchown(fd_, status.st_uid, status.st_gid) != 0)
    (void)!::fchown(fd_, static_cast<uid_t>(-1), status.st_gid);
  // The permission bits are always the process's to set on its own file:
  // a copy without them would open the file to others, or close it to its
  // owner.
  if (::fchmod(fd_, status.st_mode & 07777) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool DataFile::EndsOpen() const {
  if (mode_ != Mode::kReading || identity_.size == 0) return true;
  char last = 0;
  return ::pread(fd_, &last, 1, static_cast<off_t>(identity_.size - 1)) != 1 || last != '\n';
}

size_t DataFile::ReadAt(uint64_t offset, char* into, size_t size) const {
  if (mode_ != Mode::kReading) return 0;
  for (;;) {
    ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

std::string_view DataFile::ReadBlock(size_t size) {
  if (mode_ != Mode::kReading || Failed()) return {};
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.get(), std::min(size, kBufferSize));
    if (n >= 0) return std::string_view(buffer_.get(), static_cast<size_t>(n));
    if (errno == EINTR) continue;
    error_ = errno;
    return {};
  }
}

void DataFile::Flush() {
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

void DataFile::ReadInTurns(char* second) {
  if (mode_ != Mode::kReading) return;
  // Each read half as long, so that the two buffers hold what one did: the
  // reads are as fast.
  reader_.ReadInTurnsWith(second, LineReader::kCarry + kBufferSize / 2);
}

void DataFile::WriteThrough(BackgroundOutput& output) {
  if (mode_ != Mode::kWriting || output_ != nullptr) return;
  Flush();
  // Where it cannot start, the writes are made here, as before.
  if (output.Start(fd_)) output_ = &output;
}

void DataFile::AwaitWrites() {
  if (output_ == nullptr) return;
  const int error = output_->Wait();
  if (error_ == 0) error_ = error;
}

void DataFile::HandOver() {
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

bool DataFile::PutInPlace(std::string_view bytes) {
  if (mode_ != Mode::kWriting || error_ != 0) return false;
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

void DataFile::ListPending() {
  if (pending_ > listed_) pieces_.push_back({out_ + listed_, pending_ - listed_});
  listed_ = pending_;
}

void DataFile::WritePieces() {
  WriteAll(pieces_);
  pieces_.clear();
}

void DataFile::FlushWholePages() {
  if (!pieces_.empty() || output_ != nullptr) {
    Flush();
    return;
  }
  // Writes that end on a page boundary of the file keep every later write
  // page-aligned in both the buffer and the file, which the kernel copies
  // fastest; the few bytes past the boundary wait for the next write.
  size_t tail = static_cast<size_t>((written_ + static_cast<int64_t>(pending_)) % kPageSize);
  if (tail == pending_) tail = 0;
  WriteBytes(out_, pending_ - tail);
  std::memmove(out_, out_ + pending_ - tail, tail);
  pending_ = tail;
}

void DataFile::WriteBytes(const char* bytes, size_t size) {
  iovec piece = {const_cast<char*>(bytes), size};
  WriteAll({&piece, 1});
}

void DataFile::WriteAll(std::span<iovec> pieces) {
  if (error_ != 0) return;
  if (const int error = WriteAllPieces(fd_, pieces, written_); error != 0) {
    // A full disk, a size limit or an I/O error: the rest of this file's
    // output is dropped, and the failure is remembered for Shut and for
    // the rotation, which must not put a cut copy in place.
    error_ = error;
    return;
  }
  StartWriteback();
}

void DataFile::StartWriteback() {
  if (written_ - written_back_ < kWritebackStep) return;
  // Only a hint to the kernel: a failure changes nothing.
  (void)::sync_file_range(fd_, written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE);
  written_back_ = written_;
}

}  // namespace zuvok
