// The three data files of the program and the operations on them as a set.
#include "store/durable/file_set.h"

#include <cerrno>

#include "common/console.h"
#include "common/random.h"
#include "store/files/file_system.h"

namespace zuvok {

DataFile KnowledgeFile;
DataFile DictionaryFile;

void BindDataFiles() {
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
  // Recorded first: a crash between the two leaves the next writer to empty
  // both, never an empty knowledge file beside a full dictionary.
  if (!RecordErase(lock)) return;
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) file->OpenTruncated();
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) {
    file->Sync();
    ReportFailure(*file);
  }
  EndRecord(lock);
  ReportFailure(kLockFileName, MakeLockFile(lock));
  ReportFailure(".", SyncDirectory("."));
}

}  // namespace zuvok
