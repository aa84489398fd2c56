// Rewriting the knowledge file.
#include "store/knowledge_rewrite.h"

#include <cassert>

#include "common/console.h"
#include "store/file_set.h"
#include "store/file_system.h"

namespace zuvok {
namespace {

// A rotation never parks the old knowledge file (the copy replaces it in one
// rename), but it ends without a file of this name all the same.
constexpr const char* kParkingName = "temp.dat";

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
  if (!IsSymbolicLink(kKnowledgeFileName)) {
    RemoveDataFile(kRewriteFileName);
    RewriteFile.OpenFresh(0600);  // private until it takes the mode of the file it replaces
  } else {
    // The knowledge file lives where the link leads; its copy is made in
    // the same directory, so that the rename replaces it there.
    int error = 0;
    target_ = ResolvedPath(kKnowledgeFileName, error);
    if (target_.empty()) {
      ReportFailure(kKnowledgeFileName, error);  // RewriteFile stays closed: nothing is replaced
      return;
    }
    label_ = target_;
    RewriteFile.Bind(target_ + ".zaloz-XXXXXX");
    RewriteFile.OpenFreshUnique();
  }
  if (RewriteFile.mode() == DataFile::Mode::kWriting) copy_opening_ = RewriteFile.opening();
  ReportCopyFailure();
}

KnowledgeRewrite::~KnowledgeRewrite() {
  if (!ended_) Rollback();
}

const Line& KnowledgeRewrite::NextLine(std::string_view needle) {
  KeepLine();
  walked_ = true;
  line_ = &KnowledgeFile.ReadLine(needle);
  return *line_;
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
    copy_.CopyUpTo(KnowledgeFile.ReadOffset());
  } else if (KnowledgeFile.mode() == DataFile::Mode::kReading) {
    copy_.CopyUpTo(KnowledgeFile.OpenedSize());
    KnowledgeFile.MoveToEnd();
  }
  copy_.Flush();
  return RewriteFile;
}

bool KnowledgeRewrite::Commit() {
  assert(!ended_);
  // Only the copy that this rewrite made can be put in place: RewriteFile
  // may have been given another file meanwhile.
  const bool copy_open = RewriteFile.mode() == DataFile::Mode::kWriting && copy_opening_ != 0 &&
                         RewriteFile.opening() == copy_opening_;
  // The copy is whole only if the knowledge file was read to its end
  // without an error and every byte of the copy was written.
  const bool source_read =
      KnowledgeFile.mode() == DataFile::Mode::kReading && KnowledgeFile.AtEnd() && !KnowledgeFile.Failed();
  if (copy_open && !source_read) ReportFailure(KnowledgeFile);
  if (copy_open && source_read) RewriteFile.TakeModeOf(KnowledgeFile);
  RewriteFile.Shut();
  ReportCopyFailure();
  bool whole = copy_open && source_read && !RewriteFile.Failed();
  // Another program may have put a new file in place meanwhile (an editor
  // saves so), or taken the copy's name: then nothing is replaced.
  if (whole && !(KnowledgeFile.IsNamedBy(target_) && RewriteFile.IsNamedBy(RewriteFile.name()))) {
    ReportProblem(kKnowledgeFileName,
                  "replaced by another program while it was rewritten; the line is not stored");
    whole = false;
  }
  bool rotated = false;
  if (whole) {
    RewriteFile.RenameTo(target_);
    rotated = RewriteFile.name() == target_;
    ReportCopyFailure();
  }
  if (rotated) {
    RemoveDataFile(kParkingName);
  } else {
    RemoveUniqueCopy();
  }
  End();
  return rotated;
}

void KnowledgeRewrite::Rollback() {
  assert(!ended_);
  RewriteFile.Shut();
  RemoveUniqueCopy();
  End();
}

void KnowledgeRewrite::End() {
  ended_ = true;
  KnowledgeFile.Shut();
  EmptyRewriteFile();
}

void KnowledgeRewrite::ReportCopyFailure() const { ReportFailure(label_, RewriteFile.error()); }

void KnowledgeRewrite::RemoveUniqueCopy() const {
  if (RewriteFile.name() != kRewriteFileName && RewriteFile.IsNamedBy(RewriteFile.name())) {
    RemoveDataFile(RewriteFile.name());
  }
}

}  // namespace zuvok
