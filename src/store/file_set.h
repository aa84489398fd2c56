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

// Binds the three handles to their file names and seeds the random source.
// No file is touched.
void BindDataFiles();

// Creates or empties all three files and leaves their handles open for
// writing with nothing pending. A file that cannot be created stays as it
// was, silently.
void ResetDatabase();

// Puts the copy written to RewriteFile in place as the knowledge file and
// leaves RewriteFile open for writing on an empty "zaloz.dat", KnowledgeFile
// closed. The copy replaces "zuvok.dat" in one rename, so the knowledge file
// is complete at every instant. A copy that may be incomplete (the knowledge
// file could not be read to its end, or a write of the copy failed) is not
// put in place: the old knowledge file stays untouched and nothing is said.
void RotateKnowledgeFiles();

}  // namespace zuvok
