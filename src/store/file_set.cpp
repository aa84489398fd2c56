// The three data files of the program and the operations on them as a set.
#include "store/file_set.h"

#include <cerrno>
#include <string>

#include "common/console.h"
#include "common/random.h"

namespace zuvok {
namespace {

constexpr const char* kKnowledgeName = "zuvok.dat";
constexpr const char* kDictionaryName = "dicdt.dat";
constexpr const char* kRewriteName = "zaloz.dat";
// A rotation never parks the old knowledge file (the copy replaces it in one
// rename), but it ends without a file of this name all the same.
constexpr const char* kParkingName = "temp.dat";

// The path that the copy in RewriteFile replaces: "zuvok.dat" itself, or
// the file that it links to.
std::string rewrite_target;
// The name under which a failure of the copy is reported: "zaloz.dat", or
// the linked file, as the copy's own name is new every time.
std::string rewrite_label = kRewriteName;

void ReportRewriteFailure() { ReportFailure(rewrite_label, RewriteFile.error()); }

// Removes the copy when it was made under a name of its own.
void RemoveUniqueCopy() {
  if (RewriteFile.name() != kRewriteName && RewriteFile.IsNamedBy(RewriteFile.name())) {
    RemoveDataFile(RewriteFile.name());
  }
}

}  // namespace

DataFilesLock::DataFilesLock() : lock_(kKnowledgeName) {}

DataFile KnowledgeFile;
DataFile DictionaryFile;
DataFile RewriteFile;

void BindDataFiles() {
  KnowledgeFile.Bind(kKnowledgeName);
  DictionaryFile.Bind(kDictionaryName);
  RewriteFile.Bind(kRewriteName);
  SeedFromClock();
}

void ReportFailure(const DataFile& file) { ReportFailure(file.name(), file.error()); }

void ReportFailure(std::string_view name, int error) {
  if (error != 0 && error != ENOENT) ReportProblem(name, ErrorText(error));
}

void ResetDatabase() {
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) {
    file->OpenTruncated();
    ReportFailure(*file);
  }
  EmptyRewriteFile();
  ReportFailure(RewriteFile);
}

void OpenRewriteFile() {
  RewriteFile.Shut();
  RewriteFile.Bind(kRewriteName);
  rewrite_target = kKnowledgeName;
  rewrite_label = kRewriteName;
  if (!IsSymbolicLink(kKnowledgeName)) {
    RemoveDataFile(kRewriteName);
    RewriteFile.OpenFresh(0600);  // private until it takes the mode of the file it replaces
  } else {
    // The knowledge file lives where the link leads; its copy is made in
    // the same directory, so that the rename replaces it there.
    int error = 0;
    rewrite_target = ResolvedPath(kKnowledgeName, error);
    if (rewrite_target.empty()) {
      ReportFailure(kKnowledgeName, error);  // RewriteFile stays closed: nothing is replaced
      return;
    }
    rewrite_label = rewrite_target;
    RewriteFile.Bind(rewrite_target + ".zaloz-XXXXXX");
    RewriteFile.OpenFreshUnique();
  }
  ReportRewriteFailure();
}

bool RotateKnowledgeFiles() {
  const bool copy_open = RewriteFile.mode() == DataFile::Mode::kWriting;
  // The copy is whole only if the knowledge file was opened and read to its
  // end without an error and every byte of the copy was written.
  const bool source_read =
      KnowledgeFile.mode() == DataFile::Mode::kReading && KnowledgeFile.AtEnd() && !KnowledgeFile.Failed();
  if (copy_open && !source_read) ReportFailure(KnowledgeFile);
  if (copy_open && source_read) RewriteFile.TakeModeOf(KnowledgeFile);
  RewriteFile.Shut();
  ReportRewriteFailure();
  bool whole = copy_open && source_read && !RewriteFile.Failed();
  // Another program may have put a new file in place meanwhile (an editor
  // saves so), or taken the copy's name: then nothing is replaced.
  if (whole && !(KnowledgeFile.IsNamedBy(rewrite_target) && RewriteFile.IsNamedBy(RewriteFile.name()))) {
    ReportProblem(kKnowledgeName,
                  "replaced by another program while it was rewritten; the line is not stored");
    whole = false;
  }
  bool rotated = false;
  if (whole) {
    RewriteFile.RenameTo(rewrite_target);
    rotated = RewriteFile.name() == rewrite_target;
    ReportRewriteFailure();
  }
  if (rotated) {
    RemoveDataFile(kParkingName);
  } else {
    RemoveUniqueCopy();
  }
  KnowledgeFile.Shut();
  EmptyRewriteFile();
  return rotated;
}

void AbandonRewrite() {
  RewriteFile.Shut();
  RemoveUniqueCopy();
  KnowledgeFile.Shut();
  EmptyRewriteFile();
}

void EmptyRewriteFile() {
  RewriteFile.Shut();
  RewriteFile.Bind(kRewriteName);
  RemoveDataFile(kRewriteName);
  RewriteFile.OpenFresh(0666);  // as any file the program creates
}

}  // namespace zuvok
