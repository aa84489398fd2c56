// What the fuzz targets share: a scratch directory for the whole run and
// a way to cut the fuzzer's bytes into fields.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Aborts, after saying where, unless condition holds.
inline void Check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at %s:%d\n", file, line);
  std::abort();
}

// Aborts, after both are shown on standard error, unless what the program
// gave equals what was expected.
inline void CheckEqual(std::string_view given, std::string_view expected, const char* what) {
  if (given == expected) return;
  std::fprintf(stderr, "%s differs\n-- given (%zu bytes):\n%.*s\n-- expected (%zu bytes):\n%.*s\n", what,
               given.size(), static_cast<int>(std::min<size_t>(given.size(), 2000)), given.data(),
               expected.size(), static_cast<int>(std::min<size_t>(expected.size(), 2000)), expected.data());
  std::abort();
}

// The bytes of the file that descriptor fd holds.
inline std::string ContentOf(int fd) {
  std::string text;
  char chunk[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n <= 0) return text;
    text.append(chunk, static_cast<size_t>(n));
    at += n;
  }
}

// Runs call with standard output and standard error going to files in
// memory, and returns what it wrote to standard output; what it wrote to
// standard error lands in errors.
template <typename Call>
std::string CaptureOutput(Call call, std::string& errors) {
  static const int out = ::memfd_create("stdout", 0);
  static const int err = ::memfd_create("stderr", 0);
  Check(out >= 0 && err >= 0);
  std::string output;
  for (int fd : {out, err}) Check(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0);
  const int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  call();
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  errors = ContentOf(err);
  return ContentOf(out);
}

// Bytes made at least size long by repeating them (empty bytes stay empty).
inline std::string RepeatedTo(std::string_view bytes, size_t size) {
  std::string repeated(bytes);
  while (!bytes.empty() && repeated.size() < size) repeated.append(bytes);
  return repeated;
}

}  // namespace zuvok::fuzzing
