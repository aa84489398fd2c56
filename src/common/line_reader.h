// Buffered reading of lines and bytes from a descriptor, shared by the
// console and the data files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvok {

// Reads a descriptor through a caller's buffer, with the program's line
// rules: LF ends a line, every CR is dropped, all other bytes are data and a
// last line without LF is returned whole. A read error counts as the end of
// the input, and once the end has been met no further read is made.
class LineReader {
 public:
  static constexpr int kEndOfInput = -1;

  // Starts reading fd through buffer[0, capacity); the buffer must outlive
  // the reading.
  void Start(int fd, char* buffer, size_t capacity);
  // Forgets the descriptor (it is not closed) and any bytes read ahead.
  void Stop();

  // True when no byte is left; reads ahead when the buffer is empty.
  bool AtEnd();
  // The next byte as 0..255, or kEndOfInput.
  int NextByte();
  // Replaces line with the bytes up to the next line end and moves past it;
  // at the end of the input line becomes empty.
  void ReadRestOfLine(std::string& line);

  // For the streaming loops: the bytes read ahead and not yet consumed,
  // reading more first when there are none. Empty only at the end.
  std::string_view Window();
  // Consumes n bytes of the window.
  void Skip(size_t n);

  // True when a read failed since Start.
  bool Failed() const { return failed_; }

 private:
  bool Refill();

  int fd_ = -1;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = true;
  bool failed_ = false;
};

}  // namespace zuvok
