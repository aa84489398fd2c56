// Fuzzes the line reader that serves the console and the data files: the
// first byte picks a buffer size, the rest is the input, read through a
// pipe. Lines, bytes and the end must follow the line rules, whatever the
// buffer size.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t capacity = input.empty() ? 1 : 1 + static_cast<unsigned char>(input.front()) % 32;
  if (!input.empty()) input.remove_prefix(1);
  if (input.size() > 60000) input = input.substr(0, 60000);  // fits a pipe
  int fds[2];
  fuzzing::Check(::pipe(fds) == 0);
  fuzzing::Check(::write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  ::close(fds[1]);

  std::vector<char> buffer(capacity);
  LineReader reader;
  reader.Start(fds[0], buffer.data(), capacity);
  std::string_view expected = input;
  std::string line;
  // Alternate whole lines with single bytes, as the scan does.
  for (bool by_line = true; !reader.AtEnd(); by_line = !by_line) {
    if (by_line) {
      reader.ReadRestOfLine(line);
      std::string want(fuzzing::TakeLine(expected));
      std::erase(want, '\r');
      fuzzing::Check(line == want);
    } else {
      int byte = reader.NextByte();
      fuzzing::Check(byte == static_cast<unsigned char>(expected.front()));
      expected.remove_prefix(1);
    }
  }
  fuzzing::Check(expected.empty());
  fuzzing::Check(reader.NextByte() == LineReader::kEndOfInput);
  reader.ReadRestOfLine(line);
  fuzzing::Check(line.empty() && !reader.Failed());
  ::close(fds[0]);
  return 0;
}
