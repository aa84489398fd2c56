// The three data files of the program and the operations on them as a set.
#pragma once

#include "store/data_file.h"

namespace zuvok {

// "zuvok.dat": blocks of a key line ("*word:") and answer lines ("-sentence").
extern DataFile KnowledgeFile;
// "dicdt.dat": one "word:kind" line per learned word.
extern DataFile DictionaryFile;
// "zaloz.dat": receives the rewritten copy of the knowledge file.
extern DataFile RewriteFile;

// Held while a line, a batch of --learn or an erase uses the data files:
// the lock of the working directory, and of the directory where a linked
// knowledge file lives.
class DataFilesLock {
 public:
  DataFilesLock();

 private:
  DirectoryLock lock_;
};

// Binds the three handles to their file names and seeds the random source.
// No file is touched.
void BindDataFiles();

// Creates or empties the three files and leaves their handles open for
// writing with nothing pending. "zuvok.dat" and "dicdt.dat" are emptied
// through a link, as an editor would; "zaloz.dat" is made anew as the
// program's own file. A file that cannot be created stays as it was; the
// failure is reported on standard error.
void ResetDatabase();

// Opens RewriteFile on a new file for the rewritten knowledge file:
// "zaloz.dat", made anew after removing whatever file or link had that
// name, or, where "zuvok.dat" is a link, a file of a new name beside the
// file that the link leads to. When it cannot be made, RewriteFile stays
// closed and the rotation puts nothing in place.
void OpenRewriteFile();

// Puts the copy written to RewriteFile in place of the knowledge file that
// KnowledgeFile has open, with that file's permission bits, owner and
// group, in one rename: the knowledge file is complete at every instant,
// and a link to it stays a link. A copy that may be incomplete (the
// knowledge file was not read to its end without an error, a write of the
// copy failed), or a knowledge file that was replaced meanwhile, is not put
// in place, and the old file stays untouched. Either way it ends as after
// EmptyRewriteFile, with KnowledgeFile closed. Returns whether the copy
// was put in place; a failure is reported on standard error.
bool RotateKnowledgeFiles();

// Drops the copy in RewriteFile, which is not to replace the knowledge
// file after all, and ends as RotateKnowledgeFiles does.
void AbandonRewrite();

// Leaves "zaloz.dat" an empty file of the program's own, open in
// RewriteFile, as every rotation leaves it.
void EmptyRewriteFile();

// Reports the handle's failure on standard error, once for each file and
// reason, unless it is that the file does not exist, which is how a
// directory looks before its data files are made.
void ReportFailure(const DataFile& file);
void ReportFailure(std::string_view name, int error);

}  // namespace zuvok
