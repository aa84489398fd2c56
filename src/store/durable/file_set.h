// The three data files of the program and the operations on them as a set.
#pragma once

#include <string_view>

#include "store/files/data_file.h"
#include "store/files/data_files_lock.h"

namespace zuvok {

inline constexpr const char* kKnowledgeFileName = "zuvok.dat";
inline constexpr const char* kDictionaryFileName = "dicdt.dat";

// The two handles of the data files, process-wide for the whole run.
// BindDataFiles names them; between two input lines neither has anything
// pending. The lock file ("zaloz.dat", kLockFileName) is the lock's, and the
// copy that a rewrite writes is the rewrite's own.
// "zuvok.dat": blocks of a key line ("*word:") and answer lines ("-sentence").
extern DataFile KnowledgeFile;
// "dicdt.dat": one "word:kind" line per learned word.
extern DataFile DictionaryFile;

// Shuts the two handles, binds them to their file names and seeds the
// random source. No file is touched.
void BindDataFiles();

// Creates or empties the three files, makes that durable, and leaves their
// handles open for writing with nothing pending. "zuvok.dat" and
// "dicdt.dat" are emptied through a link, as an editor would; "zaloz.dat"
// is the program's own file, emptied in place (a link planted there is
// removed first) and never removed, as it holds the lock. A file that
// cannot be created stays as it was; the failure is reported on standard
// error.
void ResetDatabase(const WriteLock& lock);

// Reports the handle's failure on standard error, once for each file and
// reason, unless it is that the file does not exist, which is how a
// directory looks before its data files are made.
void ReportFailure(const DataFile& file);
void ReportFailure(std::string_view name, int error);

}  // namespace zuvok
