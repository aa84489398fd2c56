// The lock that one Zuvok at a time holds while it uses the data files of
// a directory, and the recovery that its holder makes before anything
// reads them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zuvok {

// Names the working directory in the lock's messages as the user named it
// (for -C DIR); "." until then. Process-wide.
void NameDataFilesDirectory(std::string name);

// The program's own empty file in the working directory whose flock is the
// lock of the data files.
inline constexpr const char* kLockFileName = "zaloz.dat";

// Who may hold the lock: exactly those who may write the knowledge file.
// The mode that the owner of a lock file gives it (read and write for the
// owner, and for the knowledge file's group and for others where they may
// write the knowledge file) and the check of a lock file found (whether
// anyone who is not a writer could have opened it) both follow from it.
mode_t LockFileModeFor(const struct stat& knowledge);
bool HeldOnlyByWriters(const struct stat& lock_file, const struct stat& knowledge);

// The locks that a process holds; closing them releases them.
class HeldLocks {
 public:
  HeldLocks() = default;
  ~HeldLocks();
  HeldLocks(HeldLocks&& other) noexcept;
  HeldLocks& operator=(HeldLocks&&) = delete;
  HeldLocks(const HeldLocks&) = delete;

  // Adds a held lock; own for the lock file of the working directory.
  void Add(int fd, bool own);
  // The descriptor of the working directory's lock file, or -1.
  int own() const { return own_; }

  // A writer's lock of the knowledge file itself, and of a rewrite's copy
  // of it until the copy takes its place: their descriptors, or -1.
  int knowledge() const { return knowledge_; }
  void HoldKnowledge(int fd);
  int copy() const { return copy_; }
  void HoldCopy(int fd);
  // The copy took the knowledge file's place: its lock is the knowledge
  // file's, and the old file's goes.
  void CopyInPlace();
  // The copy's lock goes with the copy.
  void DropCopy();

 private:
  int fds_[2] = {-1, -1};
  int own_ = -1;
  int knowledge_ = -1;
  int copy_ = -1;
};

class DataFile;

// An exclusive lock of the data files: held from TakeWriteLock until the
// value is destroyed. Every function that changes a data file takes one, so
// that nothing is stored without it.
class WriteLock {
 public:
  WriteLock(WriteLock&&) noexcept = default;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  explicit WriteLock(HeldLocks held) : held_(std::move(held)) {}
  friend std::optional<WriteLock> TakeWriteLock();
  friend bool WriteRecord(const WriteLock& lock, std::string_view body,
                          std::span<const std::string_view> words);
  friend void EndRecord(const WriteLock& lock);
  friend bool RecoverDataFiles(const WriteLock& lock);
  friend bool LockCopyOfKnowledge(const WriteLock& lock, const std::string& path, uint64_t device,
                                  uint64_t inode, int& error);
  friend void CopyOfKnowledgeInPlace(const WriteLock& lock);
  friend void DropCopyOfKnowledge(const WriteLock& lock);
  mutable HeldLocks held_;         // the lock of a rewrite's copy comes and goes while it is held
  mutable bool recorded_ = false;  // the lock file holds a record of this process's
};

// A lock shared with other readers, which changes no file, not even the
// lock file: held until the value is destroyed.
class ReadLock {
 public:
  ReadLock(ReadLock&&) noexcept = default;
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  explicit ReadLock(HeldLocks held) : held_(std::move(held)) {}
  friend ReadLock TakeReadLock();
  HeldLocks held_;
};

// Takes the lock of the data files for a writer: an exclusive flock on
// "zaloz.dat" of the working directory (made, mode 0600, where the
// knowledge file exists and it does not; its owner gives it the mode of
// LockFileModeFor) and, where the knowledge file is a link into another
// directory, on that directory's "zaloz.dat" too, if it has one that
// HeldOnlyByWriters trusts (none is made there); then an exclusive lock
// (fcntl F_OFD_SETLK, the whole file) on the knowledge file itself, opened
// for writing, where it exists and the process may write it, so that only
// its writers can hold that one. Each lock counts once its file still has
// its name: a lock file removed or replaced while its lock was waited for,
// or a knowledge file that a rewrite replaced meanwhile, is locked again
// under its name. Two writers of one knowledge file thus never store at
// once, whatever becomes of the lock files, and directories that share a
// knowledge file through links share its lock. A read lock of the knowledge
// file, which anyone who may read it can take, is never waited for: the
// knowledge file's lock is then not held, nor where the file system has no
// such locks. A lock file that HeldOnlyByWriters does not trust is replaced
// by a fresh one in the working directory (where the process may not, see
// below); in a linked directory it is passed over where the knowledge
// file's own lock is held, and otherwise nothing is stored (it is told, as
// below). Taking the locks waits for the holders, and says so once when the
// wait lasts (at a terminal after half a second, otherwise after three);
// where there is no file to lock, it is simply not held, and a removed
// working directory is told. Returns nothing, having told why on standard
// error, when the lock file is there but the process may not open it, or is
// another user's that the process may not replace, or a linked directory's
// is passed over without the knowledge file's lock: the lock that others
// hold could not be taken, and nothing may be stored. The kernel releases
// the locks when the process ends, however it ends.
std::optional<WriteLock> TakeWriteLock();

// Takes a reader's lock, shared with other readers, only where the lock
// file is there and readable; it waits for a writer. Nothing is changed.
ReadLock TakeReadLock();

// A store records what it is about to do in the lock file, written and
// synced before its first change, and ends the record (the lock file empty
// again, synced) once all of it is on the disk; a crash in between leaves
// the record to the next writer, whose recovery makes the store whole or
// absent in both data files. Where the lock file could not be had, nothing
// is recorded and the calls return true. A record that cannot be written
// (a full disk, a failing one) is told, and the store must not be made:
// the calls return false.
//
// Before an append to the knowledge file, then one to the dictionary: the
// recovery takes both files back to their sizes now.
bool RecordAppends(const WriteLock& lock);
// Before the copy of a rewrite replaces the knowledge file, when the
// dictionary entries of words follow: where the copy is in place, the
// recovery makes the dictionary its size now and the entries of words;
// where not, it takes the dictionary back to its size now.
bool RecordRewrite(const WriteLock& lock, const DataFile& copy, std::span<const std::string_view> words);
// Before both data files are emptied: the recovery empties both.
bool RecordErase(const WriteLock& lock);
// Ends the record of the store made last; nothing where none was made.
void EndRecord(const WriteLock& lock);

// The recovery that the holder of the write lock makes before anything
// reads the data files: a store that a record in the lock file describes is
// made whole or absent, as the record says; in a file that no record
// describes, a tail of NUL bytes that a power cut left at the end is taken
// back, with the rest of the append it cut. Returns false, and nothing may
// be stored, when a repair failed or a data file is reached through a
// symbolic link of another user (FollowedLinkError); that is told on
// standard error. Readers never call it: they
// leave the files to the next writer.
bool RecoverDataFiles(const WriteLock& lock);

// A rewrite's copy of the knowledge file, named path and of the given
// device and inode, is locked as the knowledge file is, without waiting
// (nobody else can have it), before it takes that file's place: whoever
// waited for the old file then finds the new one under the name, locked.
// Returns false, with error set, when it cannot be locked though the
// knowledge file is: the copy must not be put in place. A read lock in the
// way, which a reader may take, is passed over as on the knowledge file.
bool LockCopyOfKnowledge(const WriteLock& lock, const std::string& path, uint64_t device, uint64_t inode,
                         int& error);
// The copy took the knowledge file's place: its lock is held until the
// lock ends, and the old file's goes at once.
void CopyOfKnowledgeInPlace(const WriteLock& lock);
// The copy was not put in place: its lock goes.
void DropCopyOfKnowledge(const WriteLock& lock);

// Creates "zaloz.dat" as a file of the program's own, mode 0600, or
// empties the regular file of that name in place; a link planted there is
// removed first and nothing is written through it. Returns 0 or the error.
int MakeLockFile(const WriteLock& lock);

}  // namespace zuvok
