// Whether the data files are there for an option to use, and the making of
// the missing ones.
#include "store/file_presence.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/console.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

constexpr std::string_view kMissingHint = "no such file; zuvok --init makes the data files";

// Whether the name leads to a file, following links: 0 when it does, or the
// error of the lookup (ENOENT for a name that is missing or a link whose
// file is).
int LookUp(const std::string& name, struct stat& status) {
  return ::stat(name.c_str(), &status) == 0 ? 0 : errno;
}

// Makes the missing file that file is bound to; whether it was made.
bool Make(DataFile& file) {
  if (&file == &RewriteFile) {
    EmptyRewriteFile();
  } else if (IsSymbolicLink(file.name())) {
    file.OpenTruncated();  // the file that the link names is missing: nothing is emptied
  } else {
    file.OpenFresh(0666);  // never a file that came meanwhile
  }
  const int error = file.error();
  file.Shut();
  if (error != 0) ReportProblem(file.name(), ErrorText(error));
  return error == 0;
}

}  // namespace

bool CheckDataFilesAccess(std::initializer_list<DataFile*> files, DataFileAccess access) {
  for (DataFile* file : files) {
    file->OpenForReading();
    int error = file->error();
    if (error == 0 && access == DataFileAccess::kReadAndWrite) MayWrite(file->name(), error);
    file->Shut();
    if (error != 0) {
      ReportProblem(file->name(), error == ENOENT ? std::string(kMissingHint) : ErrorText(error));
      return false;
    }
  }
  return true;
}

DataFilesMade MakeMissingDataFiles() {
  bool made = false;
  bool failed = false;
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile, &RewriteFile}) {
    struct stat status;
    const int error = LookUp(file->name(), status);
    if (error == 0 && !S_ISREG(status.st_mode)) {
      ReportProblem(file->name(), ErrorText(kNotARegularFile));
      failed = true;
    } else if (error == ENOENT) {
      made = true;
      failed = !Make(*file) || failed;
    } else if (error != 0) {
      ReportProblem(file->name(), ErrorText(error));
      failed = true;
    }
  }
  return failed ? DataFilesMade::kFailed : made ? DataFilesMade::kMade : DataFilesMade::kAllThere;
}

}  // namespace zuvok
