// What the fuzz targets share: a scratch directory for the whole run and
// a way to cut the fuzzer's bytes into fields.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/program_state.h"

namespace zuvok::fuzzing {

// Enters a fresh directory once per process, and removes it when the
// process exits; puts the program's state back as at its start.
inline void EnterScratchDirectory() {
  static std::string directory;
  if (directory.empty()) {
    // In memory where the machine has it: the program syncs what it
    // stores, which on a disk would leave few inputs for the fuzzing.
    char in_memory[] = "/dev/shm/zuvok-fuzz-XXXXXX";
    char on_disk[] = "/tmp/zuvok-fuzz-XXXXXX";
    char* pattern = ::access("/dev/shm", W_OK) == 0 ? in_memory : on_disk;
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    directory = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    });
  }
  testing::ResetProgramState();
}

// Takes the bytes up to the next LF (not included) off the front of input.
inline std::string_view TakeLine(std::string_view& input) {
  size_t lf = input.find('\n');
  std::string_view line = input.substr(0, lf);
  input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  return line;
}

// Takes the bytes up to the next NUL (not included) off the front of input.
inline std::string_view TakeField(std::string_view& input) {
  size_t end = input.find('\0');
  std::string_view field = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return field;
}

// Takes four bytes off the front as a number (fewer give what there is).
inline uint32_t TakeNumber(std::string_view& input) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && !input.empty(); ++i) {
    value = value << 8 | static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
  }
  return value;
}

// Takes one byte off the front (0 when there is none).
inline unsigned TakeByte(std::string_view& input) {
  if (input.empty()) return 0;
  unsigned byte = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  return byte;
}

// A word as sentence handling cuts one: no blank, CR or LF, three bytes or
// more.
inline std::string AsWord(std::string_view bytes) {
  std::string word;
  for (char c : bytes) {
    if (c != ' ' && c != '\r' && c != '\n') word += c;
  }
  while (word.size() < 3) word += 'w';
  return word;
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace zuvok::fuzzing
