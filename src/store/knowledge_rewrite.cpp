// Rewriting the knowledge file.
#include "store/knowledge_rewrite.h"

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
#include "store/file_set.h"
#include "store/file_system.h"

namespace zuvok {
namespace {

// A rotation never parks the old knowledge file (the copy replaces it in one
// rename), but it ends without a file of this name all the same.
constexpr const char* kParkingName = "temp.dat";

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

KnowledgeRewrite::KnowledgeRewrite()
    : target_(kKnowledgeFileName), label_(kRewriteFileName), copy_(KnowledgeFile, RewriteFile) {
  KnowledgeFile.Rewind();
  RewriteFile.Shut();
  RewriteFile.Bind(kRewriteFileName);
  if (IsSymbolicLink(kKnowledgeFileName)) {
    // The knowledge file lives where the link leads; its copy is made in
    // the same directory, so that the rename replaces it there.
    int error = 0;
    target_ = ResolvedPath(kKnowledgeFileName, error);
    if (target_.empty()) {
      ReportFailure(kKnowledgeFileName, error);  // RewriteFile stays closed: nothing is replaced
      return;
    }
    label_ = target_;
  }
  directory_ = DirectoryOf(target_);
  // A copy without a name leaves nothing behind, however the process ends;
  // it gets its name only just before it replaces the file.
  RewriteFile.OpenUnnamed(directory_);
  if (RewriteFile.error() == kNoUnnamedFiles) {
    RewriteFile.Bind(target_ + ".zaloz-XXXXXX");
    RewriteFile.OpenFreshUnique();
  }
  if (RewriteFile.mode() != DataFile::Mode::kWriting) {
    // The directory does not let the program make a file: say so of it.
    ReportFailure(directory_, RewriteFile.error());
    return;
  }
  copy_opening_ = RewriteFile.opening();
  named_ = RewriteFile.name() != kRewriteFileName;
  KnowledgeFile.ListenToRefills(&copy_);
  if (KnowledgeFile.OpenedSize() > kBackgroundWriteSize) {
    // The stretches written out from the read-ahead must stay there while
    // they are written, past the next refill.
    KnowledgeFile.ReadInTurns();
    RewriteFile.WriteInBackground();
  }
}

KnowledgeRewrite::~KnowledgeRewrite() {
  if (!ended_) Rollback();
}

// Each read copies the line handed out before (KeepLine) before it moves on.
const Line& KnowledgeRewrite::NextLine(std::string_view needle) {
  KeepLine();
  return HandOut(KnowledgeFile.ReadLine(needle));
}

const Line& KnowledgeRewrite::NextLine(std::span<const std::string_view> needles) {
  KeepLine();
  return HandOut(KnowledgeFile.ReadLine(needles));
}

const Line& KnowledgeRewrite::NextLine(PassAnswers pass, const LineSieve* sieve) {
  KeepLine();
  return HandOut(KnowledgeFile.ReadLine(pass, sieve));
}

const Line& KnowledgeRewrite::HandOut(const Line& line) {
  walked_ = true;
  line_ = &line;
  return line;
}

bool KnowledgeRewrite::AtEnd() { return KnowledgeFile.AtEnd(); }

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
  copy_.CopyUpTo(offset);
  copy_.PutLine(text);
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
    copy_end_ = KnowledgeFile.ReadOffset();
  } else if (KnowledgeFile.mode() == DataFile::Mode::kReading) {
    copy_end_ = KnowledgeFile.OpenedSize();
    KnowledgeFile.MoveToEnd();
  }
  copy_.CopyUpTo(copy_end_);
  // Nothing of the copy waits in the knowledge file's read-ahead any more,
  // nor is written from there.
  copy_.WriteOut();
  RewriteFile.AwaitWrites();
  KnowledgeFile.ListenToRefills(nullptr);
  return RewriteFile;
}

bool KnowledgeRewrite::Commit() {
  assert(!ended_);
  // Only the copy that this rewrite made can be put in place: RewriteFile
  // may have been given another file meanwhile.
  const bool copy_open = RewriteFile.mode() == DataFile::Mode::kWriting && copy_opening_ != 0 &&
                         RewriteFile.opening() == copy_opening_;
  bool rotated = false;
  if (copy_open) {
    RewriteFile.TakeModeOf(KnowledgeFile);
    // The copy's data reaches the disk before its name replaces the file's.
    // The source is looked at after the sync, whose time another program
    // may have used to write.
    // A copy cut short because the source was is told as the source's change.
    const bool synced = RewriteFile.Sync();
    const bool source_whole = SourceReadWhole();
    if (synced && source_whole) rotated = Publish();
    if (source_whole) ReportCopyFailure();
  }
  if (!rotated && copy_open) Rollback();
  // The old file lost its name to the copy.
  if (rotated) KnowledgeFile.ShutUnnamed();
  if (!ended_) End();
  return rotated;
}

void KnowledgeRewrite::Rollback() {
  assert(!ended_);
  RewriteFile.Shut();
  if (named_ && RewriteFile.IsNamedBy(RewriteFile.name())) RemoveDataFile(RewriteFile.name());
  End();
}

bool KnowledgeRewrite::SourceReadWhole() const {
  if (KnowledgeFile.mode() != DataFile::Mode::kReading || KnowledgeFile.Failed()) {
    ReportFailure(KnowledgeFile);
    return false;
  }
  // A file that another program cut short, extended or wrote to since it
  // was opened would give a copy of neither its old nor its new text.
  if (copy_end_ != KnowledgeFile.OpenedSize() || KnowledgeFile.ChangedSinceOpen()) {
    ReportEvent(kKnowledgeFileName, kChangedWhileRead);
    return false;
  }
  return true;
}

bool KnowledgeRewrite::Publish() {
  if (!named_) {
    for (int attempt = 0;; ++attempt) {
      int error = RewriteFile.LinkAs(UniqueName(target_));
      if (error == 0) break;
      if (error != EEXIST || attempt == 100) {
        ReportFailure(directory_, error);
        return false;
      }
    }
    named_ = true;
  }
  RewriteFile.Shut();
  if (RewriteFile.Failed()) return false;
  const std::string& copy = RewriteFile.name();
  bool rotated = false;
  bool written_to = false;  // the file read was written in place meanwhile
  // The exchange replaces the file only if it is still the one that was
  // read, unchanged since: the file that comes out under the copy's name
  // tells, and another program's file, or one written in place while the
  // copy was synced, is given its name back.
  if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    const bool same_file = KnowledgeFile.IsNamedBy(copy);
    written_to = same_file && KnowledgeFile.WrittenSinceOpen();
    rotated = same_file && !written_to;
    if (!rotated) (void)::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
    if (rotated || RewriteFile.IsNamedBy(copy)) RemoveDataFile(copy);
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // No exchange on this file system: the check and the rename, a moment
    // apart.
    rotated = KnowledgeFile.IsNamedBy(target_) && ::rename(copy.c_str(), target_.c_str()) == 0;
    if (!rotated) RemoveDataFile(copy);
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
  RemoveDataFile(kParkingName);
  RemoveLeftoverCopies(directory_, target_);
  ReportFailure(directory_, SyncDirectory(directory_));
  return true;
}

void KnowledgeRewrite::End() {
  ended_ = true;
  KnowledgeFile.Shut();
  RewriteFile.Shut();
  RewriteFile.Bind(kRewriteFileName);
}

void KnowledgeRewrite::ReportCopyFailure() const { ReportFailure(label_, RewriteFile.error()); }

}  // namespace zuvok
