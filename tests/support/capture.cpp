// Captures what the code under test writes to standard output.
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zuvok::testing {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char name[] = "/tmp/zuvok-stdout-XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  saved_ = ::dup(STDOUT_FILENO);
  ::dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  ::close(file_);
}

std::string StdoutCapture::Text() const {
  std::string text;
  char chunk[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(file_, chunk, sizeof chunk, at);
    if (n <= 0) return text;
    text.append(chunk, static_cast<size_t>(n));
    at += n;
  }
}

}  // namespace zuvok::testing
