// Whether the data files are there for an option to use, and the making of
// the missing ones.
#include "store/file_presence.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/console.h"
#include "store/file_set.h"
#include "store/file_system.h"

namespace zuvok {
namespace {

constexpr std::string_view kMissingHint = "no such file; zuvok --init makes the data files";

// Whether the file is there: 0 when it is, or the error of the lookup
// (ENOENT for a name that is missing or a link whose file is). The
// program's own file is there only as a file of its own: a link in its
// place counts as missing.
int LookUp(const DataFile& file, struct stat& status) {
  if (&file == &RewriteFile) {
    if (::lstat(file.name().c_str(), &status) != 0) return errno;
    return S_ISLNK(status.st_mode) ? ENOENT : 0;
  }
  return ::stat(file.name().c_str(), &status) == 0 ? 0 : errno;
}

// Makes the missing file that file is bound to; whether it was made.
bool Make(DataFile& file) {
  if (&file == &RewriteFile) {
    if (IsSymbolicLink(file.name())) RemoveDataFile(file.name());  // never written through
    file.OpenOwn();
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

DataFilesMade MakeMissingDataFiles(std::vector<std::string>* made_names) {
  bool made = false;
  bool failed = false;
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile, &RewriteFile}) {
    struct stat status;
    const int error = LookUp(*file, status);
    if (error == 0 && !S_ISREG(status.st_mode)) {
      ReportProblem(file->name(), ErrorText(kNotARegularFile));
      failed = true;
    } else if (error == ENOENT) {
      made = true;
      const bool this_made = Make(*file);
      if (this_made && made_names) made_names->push_back(file->name());
      failed = !this_made || failed;
    } else if (error != 0) {
      ReportProblem(file->name(), ErrorText(error));
      failed = true;
    }
  }
  if (made) ReportFailure(".", SyncDirectory("."));  // the new names survive a power cut
  return failed ? DataFilesMade::kFailed : made ? DataFilesMade::kMade : DataFilesMade::kAllThere;
}

}  // namespace zuvok
