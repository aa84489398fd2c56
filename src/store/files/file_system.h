// Operations on the names of the data files: removing, testing and
// resolving them.
#pragma once

#include <sys/types.h>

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
// Whether a data file may be reached through name: 0 where it is no
// symbolic link, or where every link that resolving it passes through (the
// name, each link's target in turn, and each directory on the way that is
// a link) belongs to the user the process runs as or to root (the rule of
// the kernel's protected_symlinks, applied in every directory);
// kLinkOfAnotherUser where any link on the way is anyone else's, which is
// never followed: its owner could lead the writes into any file of the
// user's; ELOOP for a loop or more than 40 links. A name that is no link
// costs one lstat; a missing or unsearchable directory on the way is left
// to the open, which meets it too.
int FollowedLinkError(const char* name);
// Opens name as open(2) does with flags and mode, but follows only links
// that FollowedLinkError lets through, and only those it looked at: a link
// put on the way after the look makes the open look again. Returns the
// descriptor, or -1 with error set to the errno of the open,
// kLinkOfAnotherUser or ELOOP. Where flags hold O_NOFOLLOW, or O_CREAT
// with O_EXCL, the name itself is never followed.
int OpenFollowingOwnLinks(const char* name, int flags, mode_t mode, int& error);
// The absolute path of the file that name leads to through its links, or
// empty with error set: to kLinkOfAnotherUser or ELOOP as
// FollowedLinkError says, or to the errno that stops the way (ENOENT for a
// missing file at its end). A caller that opens or renames the path later
// meets what is there then: a directory on the way that someone who may
// write its parent replaces by a link in between is followed.
std::string ResolvedPath(std::string_view name, int& error);
// The directory that holds path: the part before its last '/', "/" for a
// file at the root, or "." for a bare name.
std::string DirectoryOf(const std::string& path);
// Waits until the entries of the directory (a rename, a new or removed
// name) are on the disk. Returns the error, or 0; a file system that cannot
// sync directories counts as done.
int SyncDirectory(const std::string& directory);
// Takes back a tail that only a power cut leaves: NUL bytes at the end of
// the named file, which the file system gave the file's new size before
// its data arrived, and the bytes of the cut append before them, back to
// the last LF (every append ends in one). Nothing happens to a file the
// process may not write, or one that does not end in NUL bytes. Returns 0,
// or the error of the read, cut or sync that failed: the repair may not
// have reached the disk, and the caller tells it.
int TakeBackZeroTail(const char* name);

}  // namespace zuvok
