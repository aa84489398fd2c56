// The three data files of the program and the operations on them as a set.
#include "store/file_set.h"

#include <cerrno>

#include "common/console.h"
#include "common/random.h"
#include "store/file_system.h"

namespace zuvok {

// Keeps the shared handles of the knowledge and dictionary files, which need their names from
// BindDataFiles before an open can find a file. ResetDatabase empties both before it syncs either,
// and a failure in one step is reported without stopping the next.
DataFile KnowledgeFile;
DataFile DictionaryFile;

void BindDataFiles() {
  // Bind asserts a closed handle, so a second call has to shut both first.
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) file->Shut();
  KnowledgeFile.Bind(kKnowledgeFileName);
  DictionaryFile.Bind(kDictionaryFileName);
  SeedFromClock();
}

void ReportFailure(const DataFile& file) { ReportFailure(file.name(), file.error()); }

void ReportFailure(std::string_view name, int error) {
  if (error != 0 && error != ENOENT) ReportProblem(name, ErrorText(error));
}

void ResetDatabase(const WriteLock& lock) {
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) file->OpenTruncated();
  const int lock_file_error = MakeLockFile(lock);
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) {
    file->Sync();
    ReportFailure(*file);
  }
  ReportFailure(kLockFileName, lock_file_error);
  ReportFailure(".", SyncDirectory("."));
}

}  // namespace zuvok
