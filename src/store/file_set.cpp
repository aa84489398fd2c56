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

}  // namespace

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
  if (!IsSymbolicLink(kKnowledgeName)) {
    rewrite_target = kKnowledgeName;
    RewriteFile.Bind(kRewriteName);
    RemoveDataFile(kRewriteName);
    RewriteFile.OpenFresh(0600);  // private until it takes the mode of the file it replaces
  } else {
    // The knowledge file lives where the link leads; its copy is made in
    // the same directory, so that the rename replaces it there.
    int error = 0;
    rewrite_target = ResolvedPath(kKnowledgeName, error);
    RewriteFile.Bind(rewrite_target.empty() ? std::string(kKnowledgeName) : rewrite_target + ".zaloz-XXXXXX");
    if (!rewrite_target.empty()) RewriteFile.OpenFreshUnique();
  }
  ReportFailure(RewriteFile);
}

bool RotateKnowledgeFiles() {
  // The copy is whole only if the knowledge file was opened and read to its
  // end without an error and every byte of the copy was written.
  bool whole = KnowledgeFile.mode() == DataFile::Mode::kReading && KnowledgeFile.AtEnd() &&
               !KnowledgeFile.Failed() && RewriteFile.mode() == DataFile::Mode::kWriting;
  if (whole) RewriteFile.TakeModeOf(KnowledgeFile);
  RewriteFile.Shut();
  ReportFailure(RewriteFile);
  whole = whole && !RewriteFile.Failed();
  // Another program may have put a new file in place meanwhile (an editor
  // saves so), or taken the copy's name: then nothing is replaced.
  whole = whole && KnowledgeFile.IsNamedBy(rewrite_target, false) &&
          RewriteFile.IsNamedBy(RewriteFile.name(), false);
  bool rotated = false;
  if (whole) {
    RewriteFile.RenameTo(rewrite_target);
    rotated = RewriteFile.name() == rewrite_target;
    ReportFailure(RewriteFile);
  }
  if (rotated) {
    RemoveDataFile(kParkingName);
  } else if (RewriteFile.name() != kRewriteName && RewriteFile.IsNamedBy(RewriteFile.name(), false)) {
    RemoveDataFile(RewriteFile.name());  // a copy made beside a linked file
  }
  KnowledgeFile.Shut();
  EmptyRewriteFile();
  return rotated;
}

void EmptyRewriteFile() {
  RewriteFile.Shut();
  RewriteFile.Bind(kRewriteName);
  RemoveDataFile(kRewriteName);
  RewriteFile.OpenFresh(0666);  // as any file the program creates
}

}  // namespace zuvok
