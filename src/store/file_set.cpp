// The three data files of the program and the operations on them as a set.
#include "store/file_set.h"

#include "common/random.h"

namespace zuvok {
namespace {

constexpr const char* kKnowledgeName = "zuvok.dat";
constexpr const char* kDictionaryName = "dicdt.dat";
constexpr const char* kRewriteName = "zaloz.dat";
// A rotation never parks the old knowledge file (the copy replaces it in one
// rename), but it ends without a file of this name all the same.
constexpr const char* kParkingName = "temp.dat";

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

void ResetDatabase() {
  KnowledgeFile.OpenTruncated();
  DictionaryFile.OpenTruncated();
  RewriteFile.OpenTruncated();
}

void RotateKnowledgeFiles() {
  // The copy is whole only if the knowledge file was opened and read to its
  // end without an error and every byte of the copy was written.
  bool source_read =
      KnowledgeFile.mode() == DataFile::Mode::kReading && KnowledgeFile.AtEnd() && !KnowledgeFile.Failed();
  bool copy_open = RewriteFile.mode() == DataFile::Mode::kWriting;
  KnowledgeFile.Shut();
  RewriteFile.Shut();
  if (source_read && copy_open && !RewriteFile.Failed()) {
    RewriteFile.RenameTo(kKnowledgeName);
    if (RewriteFile.name() == kKnowledgeName) RemoveDataFile(kParkingName);
  }
  KnowledgeFile.Bind(kKnowledgeName);
  RewriteFile.Bind(kRewriteName);
  RewriteFile.OpenTruncated();
}

}  // namespace zuvok
