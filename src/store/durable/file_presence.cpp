// Whether the data files are there for an option to use, and the making of
// the missing ones.
#include "store/durable/file_presence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/console.h"
#include "store/durable/file_set.h"
#include "store/files/file_system.h"

namespace zuvok {
namespace {

constexpr std::string_view kMissingHint = "no such file; zuvok --init makes the data files";

// Whether the data file of name is there: 0 when it is, or the error of
// the lookup (ENOENT for a name that is missing or a link whose file is).
int LookUp(const char* name, struct stat& status) { return ::stat(name, &status) == 0 ? 0 : errno; }

// Whether the lock file is there: only as a file of the program's own, so
// that a link in its place counts as missing.
int LookUpLockFile(struct stat& status) {
  if (::lstat(kLockFileName, &status) != 0) return errno;
  return S_ISLNK(status.st_mode) ? ENOENT : 0;
}

// Makes the missing data file that file is bound to; whether it was made.
bool Make(DataFile& file) {
  if (IsSymbolicLink(file.name())) {
    file.OpenTruncated();  // the file that the link names is missing: nothing is emptied
  } else {
    file.OpenFresh(0666);  // never a file that came meanwhile
  }
  const int error = file.error();
  file.Shut();
  if (error != 0) ReportProblem(file.name(), ErrorText(error));
  return error == 0;
}

bool MakeLock(const WriteLock& lock) {
  const int error = MakeLockFile(lock);
  if (error != 0) ReportProblem(kLockFileName, ErrorText(error));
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

namespace {

// Looks at each data file and the lock file, reports each that is there
// but cannot be used, and makes each that is missing where lock is given;
// the names of those made go to made_names, when given.
DataFilesMade LookAtDataFiles(const WriteLock* lock, std::vector<std::string>* made_names) {
  bool made = false;
  bool failed = false;
  DataFile* const files[] = {&KnowledgeFile, &DictionaryFile, nullptr};  // nullptr: the lock file
  for (DataFile* file : files) {
    struct stat status;
    const char* name = file ? file->name().c_str() : kLockFileName;
    int error = file ? FollowedLinkError(name) : 0;
    if (error == 0) error = file ? LookUp(name, status) : LookUpLockFile(status);
    if (error == 0 && !S_ISREG(status.st_mode)) {
      ReportProblem(name, ErrorText(kNotARegularFile));
      failed = true;
    } else if (error == 0 && file && ::faccessat(AT_FDCWD, name, R_OK | W_OK, AT_EACCESS) != 0) {
      ReportProblem(name, ErrorText(errno));  // there, but of no use to the process
      failed = true;
    } else if (error == ENOENT) {
      if (!lock) continue;  // the lock's refusal was told
      made = true;
      const bool this_made = file ? Make(*file) : MakeLock(*lock);
      if (this_made && made_names) made_names->push_back(name);
      failed = !this_made || failed;
    } else if (error != 0) {
      ReportProblem(name, ErrorText(error));
      failed = true;
    }
  }
  if (made) ReportFailure(".", SyncDirectory("."));  // the new names survive a power cut
  return failed ? DataFilesMade::kFailed : made ? DataFilesMade::kMade : DataFilesMade::kAllThere;
}

}  // namespace

DataFilesMade MakeMissingDataFiles(const WriteLock& lock, std::vector<std::string>* made_names) {
  return LookAtDataFiles(&lock, made_names);
}

void ReportUnusableDataFiles() { LookAtDataFiles(nullptr, nullptr); }

}  // namespace zuvok
