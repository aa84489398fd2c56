// Captures what the code under test writes to standard output.
#pragma once

#include <string>

namespace zuvok::testing {

// While alive, standard output goes to a temporary file; Text() returns
// what has been written so far.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string Text() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace zuvok::testing
