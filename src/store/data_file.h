// The handle through which every data file is read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/line_reader.h"

namespace zuvok {

// One data file: the name it is bound to, a mode and one buffer. No
// operation returns a status; a failure shows up as state instead. A handle
// that is not open for reading reads as empty and at its end, and one that
// is not open for writing drops what it is given.
class DataFile {
 public:
  enum class Mode { kClosed, kReading, kWriting };
  static constexpr int kEndOfFile = LineReader::kEndOfInput;
  static constexpr size_t kBufferSize = 1024 * 1024;

  DataFile();
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Names the file; the handle must be closed and stays so. The file itself
  // is not touched.
  void Bind(std::string_view name);

  // Each open shuts the handle first. A failed open leaves it closed.
  // Reading starts at the first byte; nothing is created if the file is
  // missing.
  void OpenForReading();
  // Creates the file (mode 0666 less the umask) or empties it.
  void OpenTruncated();
  // Every write goes to the end of an existing file; a missing file is not
  // created and the open fails.
  void OpenForAppend();
  // Writes out what is pending and closes; nothing on a closed handle. If
  // writing an append failed, the file is cut back to its size at the open,
  // so it never ends in a partial line.
  void Shut();
  // Renames the named file to new_name, replacing a file of that name. Only
  // on a closed handle; an open one is left as it is. The handle takes the
  // new name only when the rename succeeds.
  void RenameTo(std::string_view new_name);

  // The bytes up to the end of the line, which is consumed (LF ends a line,
  // every CR is dropped). Empty at the end or when not reading.
  std::string ReadRestOfLine();
  void ReadRestOfLine(std::string& line);
  // The next byte as 0..255; kEndOfFile at the end or when not reading.
  int NextByte();
  // True when no byte is left to read, and always when not reading.
  bool AtEnd();
  // For streaming loops: the bytes read ahead and not yet consumed, reading
  // more when there are none. Empty only when AtEnd is true.
  std::string_view Window();
  // Consumes n bytes of the window.
  void Skip(size_t n);

  // Adds bytes to the pending output; dropped when not writing. An integer
  // is put as its decimal text.
  void Put(std::string_view bytes);
  void Put(char byte);
  void Put(int32_t value);
  void EndLine();

  const std::string& name() const { return name_; }
  Mode mode() const { return mode_; }
  // True when the last open failed, or a read or write has failed since it.
  // A closed handle keeps the answer for its last open.
  bool Failed() const;

 private:
  void Open(int flags, Mode mode);
  void Flush();
  void FlushWholePages();
  void WriteBytes(const char* bytes, size_t size);

  std::string name_;
  int fd_ = -1;
  Mode mode_ = Mode::kClosed;
  struct FreeBuffer {
    void operator()(char* buffer) const;
  };
  std::unique_ptr<char[], FreeBuffer> buffer_;
  LineReader reader_;
  size_t pending_ = 0;
  bool open_failed_ = false;
  bool write_failed_ = false;
  int64_t append_start_ = -1;
  int64_t written_ = 0;  // the file offset where the pending bytes go
};

// Removes the named file if it exists; a failure is ignored.
void RemoveDataFile(std::string_view name);

}  // namespace zuvok
