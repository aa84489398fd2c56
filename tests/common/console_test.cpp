// The problems reported once, and the status line of standard error.
#include "common/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/capture.h"

namespace zuvok {
namespace {

using testing::CaptureStderr;

TEST(Console, EachProblemIsReportedOnce) {
  ResetConsoleState();  // the problems that tests before told
  std::string reported = CaptureStderr([] {
    for (int i = 0; i < 3; ++i) {
      ReportProblem("test-a.dat", "No space left on device");
      ReportProblem("test-a.dat", "Permission denied");
      ReportProblem("test-b.dat", "Permission denied");
    }
  });
  EXPECT_EQ(reported,
            "zuvok: test-a.dat: No space left on device\n"
            "zuvok: test-a.dat: Permission denied\n"
            "zuvok: test-b.dat: Permission denied\n");
  ResetConsoleState();
}

// The status line (the progress of --learn) is replaced by the next one and
// ended before a message, which thus never runs into it.
TEST(Console, AStatusLineIsEndedBeforeAMessage) {
  std::string written = CaptureStderr([] {
    ShowErrorStatus("1 line");
    ShowErrorStatus("2 lines");
    WriteError("zuvok: a message\n");
    WriteError("zuvok: another\n");
    ShowErrorStatus("3 lines");
    EndErrorStatus();
    EndErrorStatus();
    WriteError("zuvok: after\n");
  });
  EXPECT_EQ(written,
            "\r1 line\033[K\r2 lines\033[K\nzuvok: a message\nzuvok: another\n"
            "\r3 lines\033[K\nzuvok: after\n");
}

}  // namespace
}  // namespace zuvok
