// The handle of a data file.
#include "store/files/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>

#include "store/files/file_system.h"

namespace zuvok {

// Ties one descriptor to either a reading or a writing side. Each open goes through BeginOpen,
// which shuts the old file and resets both sides to descriptor -1, and then Begin, which starts
// only the side that the mode names. That side works in the one buffer held here until Shut or
// GiveUpDescriptor takes it back, and error() draws together what the open and the two sides
// recorded.
DataFile::DataFile() {
  reading_.Start(-1, nullptr);
  output_.Start(-1, nullptr, 0, false);
}

DataFile::~DataFile() {
  // Nothing is pending between operations, so only the descriptor remains
  // (closed by file_), and a write handed over that may not have ended.
  output_.AwaitWrites();
}

void DataFile::Bind(std::string_view name) {
  assert(mode_ == Mode::kClosed);
  name_.assign(name);
  file_.Forget();
}

void DataFile::Open(int flags, Mode mode, mode_t create_mode) { OpenPath(name_, flags, mode, create_mode); }

void DataFile::BeginOpen() {
  // The old file's pending output still needs its descriptor and buffer, so this comes before the
  // resets; its result is dropped.
  Shut();
  error_ = 0;
  file_.Forget();
  reading_.Start(-1, nullptr);
  output_.Start(-1, nullptr, 0, false);
}

void DataFile::OpenPath(const std::string& path, int flags, Mode mode, mode_t create_mode) {
  BeginOpen();
  Begin(file_.OpenFollowingOwnLinks(path, flags, create_mode), mode, (flags & O_APPEND) != 0);
}

void DataFile::Begin(int error, Mode mode, bool append) {
  error_ = error;
  // mode_ is still kClosed here, so a failed open takes no buffer and leaves both sides at
  // descriptor -1.
  if (error != 0) return;
  mode_ = mode;
  buffer_ = NewFileBuffer();
  if (mode == Mode::kReading) reading_.Start(file_.fd(), buffer_.get());
  // The size at the open is what a failed append is cut back to.
  if (mode == Mode::kWriting) output_.Start(file_.fd(), buffer_.get(), file_.identity().size, append);
}

void DataFile::OpenForReading() { Open(O_RDONLY, Mode::kReading); }

void DataFile::OpenTruncated() { Open(O_WRONLY | O_CREAT | O_TRUNC, Mode::kWriting); }

void DataFile::OpenForAppend() { Open(O_WRONLY | O_APPEND, Mode::kWriting); }

void DataFile::OpenFresh(mode_t mode) {
  Open(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, Mode::kWriting, mode);
}

void DataFile::OpenFreshUnique() {
  BeginOpen();
  Begin(file_.OpenUnique(name_), Mode::kWriting);
}

void DataFile::OpenUnnamed(const std::string& directory) {
  OpenPath(directory, O_TMPFILE | O_WRONLY, Mode::kWriting, 0600);
  // Old kernels take O_TMPFILE for O_DIRECTORY (EISDIR); file systems
  // without such files say EOPNOTSUPP.
  if (error_ == EOPNOTSUPP || error_ == EISDIR || error_ == EINVAL) error_ = kNoUnnamedFiles;
}

int DataFile::LinkAs(const std::string& path) {
  if (mode_ != Mode::kWriting) return EBADF;
  if (const int error = file_.LinkAs(path); error != 0) return error;
  name_ = path;
  return 0;
}

bool DataFile::Shut() {
  // A repeated Shut gives the same answer again, as the errors outlast the close.
  if (mode_ == Mode::kClosed) return error() == 0;
  // Finish writes out what is pending, so it has to run while the descriptor is open and the
  // buffer is still held.
  if (mode_ == Mode::kWriting) output_.Finish();
  reading_.Stop();
  // A failed close of a file written means its data may not have arrived.
  if (const int error = file_.Close(); error != 0 && mode_ == Mode::kWriting) output_.Fail(error);
  // Changed only now, as the test above still has to know whether the file was written.
  mode_ = Mode::kClosed;
  buffer_.reset();
  return error() == 0;
}

int DataFile::GiveUpDescriptor() {
  if (mode_ != Mode::kReading) return -1;
  reading_.Stop();
  mode_ = Mode::kClosed;
  buffer_.reset();
  return file_.Release();
}

bool DataFile::TakeModeOf(const DataFile& source) {
  if (mode_ != Mode::kWriting || output_.error() != 0) return false;
  if (const int error = file_.TakeModeOf(source.file_); error != 0) {
    output_.Fail(error);
    return false;
  }
  return true;
}

bool DataFile::EndsOpen() const { return mode_ != Mode::kReading || file_.EndsOpen(); }

bool DataFile::ChangedSinceOpen() const {
  struct stat status;
  if (mode_ != Mode::kReading || !file_.StatusNow(status)) return true;
  return file_.identity().ChangedIn(status);
}

bool DataFile::WrittenSinceOpen() const {
  struct stat status;
  if (mode_ != Mode::kReading || !file_.StatusNow(status)) return true;
  return file_.identity().WrittenIn(status);
}

int DataFile::error() const {
  // error_ is set by the open alone, so it comes first; later failures are kept by the side that
  // was started.
  if (error_ != 0) return error_;
  if (reading_.error() != 0) return reading_.error();
  return output_.error();
}

}  // namespace zuvok
