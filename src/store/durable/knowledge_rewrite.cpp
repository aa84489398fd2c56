// Rewriting the knowledge file.
#include "store/durable/knowledge_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/console.h"
#include "store/durable/file_set.h"
#include "store/files/file_system.h"

namespace zuvok {
namespace {

// Where an older version parked the old knowledge file during a rewrite;
// the copy replaces the file in one rename now, and one left there goes.
constexpr const char* kOldParkingName = "temp.dat";

// From this size on, the copy is written in the background while the next
// stretch of the file is read and walked. A file of one or two reads has
// little to overlap.
constexpr uint64_t kBackgroundWriteSize = 2 * DataFile::kBufferSize;

constexpr std::string_view kChangedWhileRead =
    "changed by another program while it was read; the line is not stored";

// A name beside path that no file is likely to have. The random source of
// the replies is not drawn from: that would change what they say.
std::string UniqueName(const std::string& path) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t bits = static_cast<uint64_t>(now.tv_nsec) * 2654435761u ^ static_cast<uint64_t>(::getpid()) << 32 ^
                  static_cast<uint64_t>(now.tv_sec);
  std::string name = path + ".zaloz-";
  for (int i = 0; i < 6; ++i, bits /= 36) name += kDigits[bits % 36];
  return name;
}

// A copy named for its exchange, or by a file system without unnamed
// files, outlives a process killed in between. Under the lock no other
// Zuvok of this directory has one in flight; one old enough is no Zuvok's
// that could still be at work through another directory's link either.
constexpr int kLeftoverAgeSeconds = 60;

void RemoveLeftoverCopies(const std::string& directory, const std::string& target) {
  const std::string base = target.substr(target.rfind('/') + 1);
  const std::string prefix = base + ".zaloz-";
  DIR* entries = ::opendir(directory.c_str());
  if (entries == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    bool unique = true;
    for (char c : name.substr(prefix.size())) unique = unique && std::isalnum(static_cast<unsigned char>(c));
    struct stat status;
    if (!unique || ::fstatat(::dirfd(entries), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        status.st_mtime + kLeftoverAgeSeconds < now) {
      (void)::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

}  // namespace

bool OpenKnowledgeFile() {
  KnowledgeFile.OpenForReading();
  ReportFailure(KnowledgeFile);
  return KnowledgeFile.mode() == DataFile::Mode::kReading;
}

KnowledgeRewrite::KnowledgeRewrite(const WriteLock& lock, DataFile& source)
    : target_(kKnowledgeFileName),
      label_(kKnowledgeFileName),
      lock_(lock),
      source_(source),
      copy_(source_, copy_file_) {
  source_.Rewind();
  copy_file_.Bind(kKnowledgeFileName);
  if (IsSymbolicLink(kKnowledgeFileName)) {
    // The knowledge file lives where the link leads; its copy is made in
    // the same directory, so that the rename replaces it there.
    int error = 0;
    target_ = ResolvedPath(kKnowledgeFileName, error);
    if (target_.empty()) {
      ReportFailure(kKnowledgeFileName, error);  // copy_file_ stays closed: nothing is replaced
      return;
    }
    label_ = target_;
  }
  directory_ = DirectoryOf(target_);
  // A copy without a name leaves nothing behind, however the process ends;
  // it gets its name only just before it replaces the file.
  copy_file_.OpenUnnamed(directory_);
  if (copy_file_.error() == kNoUnnamedFiles) {
    copy_file_.Bind(target_ + ".zaloz-XXXXXX");
    copy_file_.OpenFreshUnique();
    named_ = copy_file_.mode() == DataFile::Mode::kWriting;
  }
  if (copy_file_.mode() != DataFile::Mode::kWriting) {
    // The directory does not let the program make a file: say so of it.
    ReportFailure(directory_, copy_file_.error());
    return;
  }
  copy_.Begin(source_.identity().size > kBackgroundWriteSize);
}

KnowledgeRewrite::~KnowledgeRewrite() {
  if (!ended_) Rollback();
}

// Each read copies the line handed out before (KeepLine) before it moves on.
const Line& KnowledgeRewrite::NextLine(std::string_view needle) {
  KeepLine();
  return HandOut(source_.ReadLine(needle));
}

const Line& KnowledgeRewrite::NextLine(std::span<const std::string_view> needles) {
  KeepLine();
  return HandOut(source_.ReadLine(needles));
}

const Line& KnowledgeRewrite::NextLine(PassAnswers pass, const LineSieve* sieve) {
  KeepLine();
  return HandOut(source_.ReadLine(pass, sieve));
}

const Line& KnowledgeRewrite::HandOut(const Line& line) {
  walked_ = true;
  line_ = &line;
  return line;
}

bool KnowledgeRewrite::AtEnd() { return source_.AtEnd(); }

void KnowledgeRewrite::DropLine() {
  assert(line_ != nullptr);
  copy_.Drop(*line_);
  line_ = nullptr;
}

void KnowledgeRewrite::InsertAfterLine(std::string_view text) {
  assert(walked_);
  KeepLine();
  copy_.PutLine(text);
}

void KnowledgeRewrite::InsertAt(uint64_t offset, std::string_view text) {
  if (line_ != nullptr && offset > line_->begin) KeepLine();
  if (!walked_) ReadOnTo(offset);
  copy_.CopyUpTo(offset);
  copy_.PutLine(text);
}

void KnowledgeRewrite::ReadOnTo(uint64_t offset) {
  // Given only places, the copy takes each run between two of them by
  // offsets, a read (or a kernel copy) a run. Where the places stand close
  // together, as those of a batch of lines do, the source is read on
  // instead, and the runs are taken from its read-ahead, a read a window of
  // runs, written while the next window is read. A place more than a
  // window ahead of the reading is left to the copy by offsets: one line's
  // few places never read the file for nothing.
  if (source_.mode() != DataFile::Mode::kReading) return;
  uint64_t ahead = source_.reading().ReadAheadEnd();
  if (offset <= ahead || offset - ahead > DataFile::kBufferSize) return;
  do {
    // The window's runs go before it is refilled.
    copy_.CopyUpTo(ahead);
    if (!source_.reading().MoveTo(ahead) || source_.AtEnd()) return;
    ahead = source_.reading().ReadAheadEnd();
  } while (offset > ahead);
}

void KnowledgeRewrite::KeepLine() {
  if (line_ == nullptr) return;
  if (!line_->verbatim()) copy_.Replace(*line_);
  copy_.CopyUpTo(line_->end);
  line_ = nullptr;
}

DataFile& KnowledgeRewrite::FinishWalk() {
  KeepLine();
  if (walked_) {
    copy_end_ = source_.reading().Offset();
  } else if (source_.mode() == DataFile::Mode::kReading) {
    copy_end_ = source_.identity().size;
    source_.reading().MoveToEnd();
  }
  copy_.CopyUpTo(copy_end_);
  copy_.EndWalk();
  return copy_file_;
}

bool KnowledgeRewrite::Commit(std::span<const std::string_view> words) {
  assert(!ended_);
  const bool copy_open = copy_file_.mode() == DataFile::Mode::kWriting;
  bool rotated = false;
  if (copy_open) {
    // The copy's data reaches the disk before its name replaces the file's.
    // The source is looked at after the sync, whose time another program
    // may have used to write.
    // A copy cut short because the source changed is told as the source's
    // change, by SourceReadWhole; a source that is not open is told there too.
    const bool moded = source_.mode() != DataFile::Mode::kReading || copy_file_.TakeModeOf(source_);
    const bool synced = moded && copy_file_.Sync();
    const bool source_whole = SourceReadWhole();
    if (synced && source_whole) {
      // The entries that follow the copy are recorded before it is put in
      // place, as the copy itself is on the disk.
      rotated = (words.empty() || RecordRewrite(lock_, copy_file_, words)) && Publish();
      if (!rotated) EndRecord(lock_);
    }
    if (source_whole) ReportCopyFailure();
  }
  if (!rotated && copy_open) Rollback();
  // The old file lost its name to the copy.
  if (rotated) copy_.CloseSource();
  if (!ended_) End();
  return rotated;
}

void KnowledgeRewrite::Rollback() {
  assert(!ended_);
  copy_file_.Shut();
  if (named_ && copy_file_.identity().IsNamedBy(copy_file_.name())) RemoveDataFile(copy_file_.name());
  End();
}

bool KnowledgeRewrite::SourceReadWhole() const {
  if (source_.mode() != DataFile::Mode::kReading || source_.Failed()) {
    ReportFailure(source_);
    return false;
  }
  // A file that another program cut short, extended or wrote to since it
  // was opened would give a copy of neither its old nor its new text.
  if (copy_end_ != source_.identity().size || source_.ChangedSinceOpen()) {
    ReportEvent(kKnowledgeFileName, kChangedWhileRead);
    return false;
  }
  return true;
}

bool KnowledgeRewrite::Publish() {
  if (!named_) {
    for (int attempt = 0;; ++attempt) {
      int error = copy_file_.LinkAs(UniqueName(target_));
      if (error == 0) break;
      if (error != EEXIST || attempt == 100) {
        ReportFailure(directory_, error);
        return false;
      }
    }
    named_ = true;
  }
  copy_file_.Shut();
  if (copy_file_.Failed()) return false;
  const std::string& copy = copy_file_.name();
  // Locked before it has the knowledge file's name, as that file is: a
  // writer that waits for the old file finds the name moved once it has
  // that, and waits for this one.
  if (int error = 0;
      !LockCopyOfKnowledge(lock_, copy, copy_file_.identity().device, copy_file_.identity().inode, error)) {
    ReportFailure(kKnowledgeFileName, error);
    RemoveDataFile(copy);
    return false;
  }
  bool rotated = false;
  bool written_to = false;  // the file read was written in place meanwhile
  // The exchange replaces the file only if it is still the one that was
  // read, unchanged since: the file that comes out under the copy's name
  // tells, and another program's file, or one written in place while the
  // copy was synced, is given its name back.
  if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    const bool same_file = source_.identity().IsNamedBy(copy);
    written_to = same_file && source_.WrittenSinceOpen();
    rotated = same_file && !written_to;
    if (rotated) CopyOfKnowledgeInPlace(lock_);
    if (!rotated && ::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
      CopyOfKnowledgeInPlace(lock_);  // the copy keeps the name
      // The other program's file stays under the copy's name, and the copy
      // under the knowledge file's: neither is removed, and the user is
      // told where the other file is, under a name that no later rewrite
      // takes for a leftover copy of its own.
      const int error = errno;
      std::string kept = copy;
      const std::string saved = target_ + ".saved" + copy.substr(copy.size() - 7);
      if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, saved.c_str(), RENAME_NOREPLACE) == 0) kept = saved;
      ReportProblem(kKnowledgeFileName,
                    "changed by another program while it was rewritten, and could not be put back (" +
                        ErrorText(error) + "); that program's file is " + kept);
      return false;
    }
    if (rotated || copy_file_.identity().IsNamedBy(copy)) RemoveDataFile(copy);
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // No exchange on this file system: the check and the rename, a moment
    // apart.
    if (source_.identity().IsNamedBy(target_)) {
      if (::rename(copy.c_str(), target_.c_str()) != 0) {
        ReportFailure(kKnowledgeFileName, errno);
        RemoveDataFile(copy);
        return false;
      }
      rotated = true;
      CopyOfKnowledgeInPlace(lock_);
    } else {
      RemoveDataFile(copy);
    }
  } else {
    ReportFailure(kKnowledgeFileName, errno);
    RemoveDataFile(copy);
    return false;
  }
  if (written_to) {
    ReportEvent(kKnowledgeFileName, kChangedWhileRead);
    return false;
  }
  if (!rotated) {
    ReportEvent(kKnowledgeFileName,
                "replaced by another program while it was rewritten; the line is not stored");
    return false;
  }
  RemoveDataFile(kOldParkingName);
  RemoveLeftoverCopies(directory_, target_);
  ReportFailure(directory_, SyncDirectory(directory_));
  return true;
}

void KnowledgeRewrite::End() {
  ended_ = true;
  source_.Shut();
  copy_file_.Shut();
  DropCopyOfKnowledge(lock_);  // a copy not put in place
}

void KnowledgeRewrite::ReportCopyFailure() const { ReportFailure(label_, copy_file_.error()); }

}  // namespace zuvok
