// Captures what the code under test writes to standard output.
#pragma once

#include <functional>
#include <string>

namespace zuvok::testing {

// Runs call with standard output going to a temporary file and returns what
// it wrote. Only the call is captured, never an assertion around it, so
// that a failure report always reaches the test's own output.
std::string CaptureStdout(const std::function<void()>& call);
// The same for standard error.
std::string CaptureStderr(const std::function<void()>& call);

}  // namespace zuvok::testing
