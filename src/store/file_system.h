// Operations on the names of the data files: removing, testing and
// resolving them.
#pragma once

#include <string>
#include <string_view>

namespace zuvok {

// Removes the named file or link if it exists; a failure is ignored.
void RemoveDataFile(std::string_view name);
// Whether the process may write the named file (following a link); sets
// error to the reason when not.
bool MayWrite(std::string_view name, int& error);
// Whether the name is a symbolic link.
bool IsSymbolicLink(std::string_view name);
// The absolute path of the file that name leads to through its links, or
// empty with error set.
std::string ResolvedPath(std::string_view name, int& error);

}  // namespace zuvok
