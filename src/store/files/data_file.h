// The handle of a data file: a name, the file open under it, and the side
// of it that reads or the side that writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "store/files/file_buffer.h"
#include "store/files/file_identity.h"
#include "store/files/file_output.h"
#include "store/files/file_reading.h"
#include "store/files/opened_file.h"

namespace zuvok {

// One data file: the name it is bound to, the file opened under it (an
// OpenedFile, which owns the descriptor and the identity at the open), a
// mode and, while a file is open, one buffer, which the reading side
// (FileReading) or the writing side (FileOutput) uses: a closed handle
// gives its buffer back (the kept buffers take it for the next open), so
// that handles at rest hold no memory. Lines read are valid up to the next
// read or the Shut. Only regular files are opened, and no open waits.
//
// Errors: a failed open, read or write is kept as the handle's error(),
// which sticks until the next open; once writing has one nothing more is
// written, and each write, Reserve, Sync and Shut also returns whether the
// handle is still without one. A handle that is not open for reading reads
// as empty and at its end, and one that is not open for writing drops what
// it is given. Nothing here writes to standard error: what the user sees
// of a failed system call is that error, which the caller tells
// (ReportFailure, "zuvok: NAME: REASON") or acts on.
class DataFile {
 public:
  enum class Mode { kClosed, kReading, kWriting };
  // The size of each read and of the pending output (kFileBufferSize).
  static constexpr size_t kBufferSize = kFileBufferSize;

  DataFile();
  // Waits for writes handed over and closes the descriptor; what is
  // pending is not written (Shut writes it).
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Names the file; only on a closed handle, which stays closed and forgets
  // the file it had open. The file itself is not touched.
  void Bind(std::string_view name);

  // The kinds of open. Each shuts the handle first; a failed one leaves it
  // closed, with the error kept.
  // Reading starts at the first byte; nothing is created.
  void OpenForReading();
  // Creates the file (mode 0666 less the umask) or empties it, following a
  // link as an editor would.
  void OpenTruncated();
  // Every write goes to the end of an existing file; a missing file is not
  // created and the open fails. A failed append is cut back at Shut.
  void OpenForAppend();
  // Creates a new file of the bound name with the given permission bits,
  // less the umask. Fails if any file or link of that name exists: nothing
  // is ever written through a link planted there.
  void OpenFresh(mode_t mode);
  // As OpenFresh with mode 0600, under a name no file has: the bound name's
  // last six bytes "XXXXXX" are replaced, and the handle takes the name.
  void OpenFreshUnique();
  // Creates a file with no name in directory, mode 0600: nothing of it is
  // left when the process ends before LinkAs. The bound name stays, for
  // reports. Fails where the file system has no such files
  // (kNoUnnamedFiles).
  void OpenUnnamed(const std::string& directory);
  // Gives the file open for writing the name path, which no file may have
  // yet; the handle takes the name. Returns 0, or the error (EEXIST when a
  // file has that name; EBADF when not open for writing), which leaves the
  // handle as it was.
  int LinkAs(const std::string& path);

  // Writes out what is pending and closes; nothing on a closed handle. If
  // an append failed, the file is cut back to its size at the open and
  // that is synced, so it never ends in a partial line (FileOutput::Finish).
  // Returns whether the handle ended without an error; a failed close of a
  // file written is one. CutBackError tells whether the cut-back failed.
  bool Shut();
  // The error of the last cut-back of a failed append that did not reach
  // the disk (the file may end in a part of that append), or 0.
  int CutBackError() const { return output_.CutBackError(); }
  // Ends the reading of a file open for reading and closes the handle
  // without closing the file: returns its descriptor, which the caller
  // closes; -1 on a handle not open for reading.
  int GiveUpDescriptor();

  // Reading (FileReading): nothing at all, and at the end, unless open for
  // reading.
  const Line& ReadLine(std::string_view needle = {}) { return reading_.ReadLine(needle); }
  const Line& ReadLine(std::span<const std::string_view> needles) { return reading_.ReadLine(needles); }
  const Line& ReadLine(PassAnswers pass, const LineSieve* sieve = nullptr) {
    return reading_.ReadLine(pass, sieve);
  }
  bool AtEnd() { return reading_.AtEnd(); }
  void Rewind() { reading_.Rewind(); }
  // The rest of the reading side: offsets, blocks, reads at an offset, and
  // what a copy of the file needs.
  FileReading& reading() { return reading_; }
  const FileReading& reading() const { return reading_; }

  // Writing (FileOutput): each returns whether the handle is open for
  // writing and without an error so far.
  bool Put(std::string_view bytes) { return output_.Put(bytes); }
  bool Put(char byte) { return output_.Put(byte); }
  bool Put(int) = delete;  // a number is no byte
  bool EndLine() { return output_.EndLine(); }
  bool PutWhole(std::string_view first, std::string_view second) { return output_.PutWhole(first, second); }
  bool Reserve(uint64_t size) { return output_.Reserve(size); }
  bool Sync() { return output_.Sync(); }
  // The rest of the writing side: output in place, copies of ranges of
  // another file, a thread that writes.
  FileOutput& output() { return output_; }
  // Gives the file open for writing the permission bits, owner and group
  // of source's open file (OpenedFile::TakeModeOf). Returns false, with the
  // error kept, when the permission bits could not be set or source could
  // not be looked at, or the handle is not open for writing or has failed.
  bool TakeModeOf(const DataFile& source);

  // The file this handle has open, or had open last, as it stood at the
  // open; no file before any open, or after a failed one.
  const FileIdentity& identity() const { return file_.identity(); }
  // True when the file open for reading is empty or does not end in an LF:
  // its last line has no line end, and an append would continue it. True
  // too when the handle is not open for reading.
  bool EndsOpen() const;
  // The open file's status as fstat gives it now; false when the handle is
  // closed or fstat fails.
  bool StatusNow(struct stat& status) const { return file_.StatusNow(status); }
  // Whether the file open for reading has been written to since it was
  // opened (FileIdentity::ChangedIn, WrittenIn); true, as of a file that
  // cannot be vouched for, when it is not open for reading or fstat fails.
  bool ChangedSinceOpen() const;
  bool WrittenSinceOpen() const;

  const std::string& name() const { return name_; }
  Mode mode() const { return mode_; }
  // The error of the last open, or of a read or write since it; 0 for none.
  // A closed handle keeps the answer for its last open.
  int error() const;
  bool Failed() const { return error() != 0; }

 private:
  void Open(int flags, Mode mode, mode_t create_mode = 0666);
  void OpenPath(const std::string& path, int flags, Mode mode, mode_t create_mode);
  void BeginOpen();
  void Begin(int error, Mode mode, bool append = false);

  std::string name_;
  Mode mode_ = Mode::kClosed;
  FileBuffer buffer_;  // while open
  OpenedFile file_;
  FileReading reading_;
  FileOutput output_;
  int error_ = 0;  // the error of the last open, or of a close after writing
};

}  // namespace zuvok
