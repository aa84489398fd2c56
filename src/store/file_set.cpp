// The three data files of the program and the operations on them as a set.
#include "store/file_set.h"

#include <cerrno>

#include "common/console.h"
#include "common/random.h"
#include "store/file_system.h"

namespace zuvok {

DataFile KnowledgeFile;
DataFile DictionaryFile;
DataFile RewriteFile;

void BindDataFiles() {
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile, &RewriteFile}) file->Shut();
  KnowledgeFile.Bind(kKnowledgeFileName);
  DictionaryFile.Bind(kDictionaryFileName);
  RewriteFile.Bind(kRewriteFileName);
  SeedFromClock();
}

void ReportFailure(const DataFile& file) { ReportFailure(file.name(), file.error()); }

void ReportFailure(std::string_view name, int error) {
  if (error != 0 && error != ENOENT) ReportProblem(name, ErrorText(error));
}

void ResetDatabase() {
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) file->OpenTruncated();
  RewriteFile.Shut();
  RewriteFile.Bind(kRewriteFileName);
  if (IsSymbolicLink(kRewriteFileName)) RemoveDataFile(kRewriteFileName);
  RewriteFile.OpenOwn();
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile, &RewriteFile}) {
    file->Sync();
    ReportFailure(*file);
  }
  ReportFailure(".", SyncDirectory("."));
}

}  // namespace zuvok
