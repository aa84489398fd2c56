// Whether the data files are there for an option to use, and the making of
// the missing ones.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "store/files/data_file.h"
#include "store/files/data_files_lock.h"

namespace zuvok {

enum class DataFileAccess { kRead, kReadAndWrite };

// Opens each of files for reading and, for kReadAndWrite, asks whether the
// process may write it too; then shuts it. The first file that fails is
// reported on standard error as "zuvok: FILE: REASON", a missing one with
// the hint that "zuvok --init" makes the data files. Returns whether all
// passed.
bool CheckDataFilesAccess(std::initializer_list<DataFile*> files, DataFileAccess access);

enum class DataFilesMade { kAllThere, kMade, kFailed };

// Makes each of the three data files that is missing, empty, as the erase
// of "rewrite" makes it: the knowledge file and the dictionary with mode
// 0666 less the umask (through a link whose file is missing, where the link
// leads), the lock file as the program's own. A file that is there,
// whatever it holds, is left as it is. Each file that cannot be made, and
// each that is there but cannot be used (not a regular file, a link of
// another user, one the process may not read and write), is reported on
// standard error. The names of those made go to made_names, when given.
// Only the holder of the write lock makes them.
DataFilesMade MakeMissingDataFiles(const WriteLock& lock, std::vector<std::string>* made_names = nullptr);
// As MakeMissingDataFiles, where the write lock could not be had: reports
// each data file that is there but cannot be used, and makes none.
void ReportUnusableDataFiles();

}  // namespace zuvok
