// Captures what the code under test writes to standard output.
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zuvok::testing {

namespace {

std::string Capture(int fd, const std::function<void()>& call) {
  // Text buffered before the call must leave now, or it would land in the temporary file.
  std::fflush(nullptr);
  char name[] = "/tmp/zuvok-stdout-XXXXXX";
  int file = ::mkstemp(name);
  if (file < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  // Keeps the real stream open under another number, so that it can be put back after the call.
  int saved = ::dup(fd);
  ::dup2(file, fd);
  call();
  ::dup2(saved, fd);
  ::close(saved);
  std::string text;
  char chunk[65536];
  // Reads by its own offset, because the file's shared one stands where the call's writes ended.
  for (off_t at = 0;;) {
    ssize_t n = ::pread(file, chunk, sizeof chunk, at);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    at += n;
  }
  ::close(file);
  return text;
}

}  // namespace

std::string CaptureStdout(const std::function<void()>& call) { return Capture(STDOUT_FILENO, call); }

std::string CaptureStderr(const std::function<void()>& call) { return Capture(STDERR_FILENO, call); }

}  // namespace zuvok::testing
