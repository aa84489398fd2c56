// The problems reported once, the status line of standard error, and
// output held back.
#include "common/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/capture.h"

namespace zuvok {
namespace {

using testing::CaptureStderr;
using testing::CaptureStdout;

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

// Held output comes out whole and in order when released, across the
// pieces it is held in, and not before.
TEST(Console, HeldOutputComesOutWholeOnlyWhenReleased) {
  std::string expected;
  HeldOutput held;
  const std::string before = CaptureStdout([&] {
    HoldOutput(&held);
    // Texts of many sizes, some longer than a piece, so that appends end
    // and begin pieces at every kind of place.
    for (size_t n = 0; n < 400; ++n) {
      const std::string text(n * n * 7 % 9000 + (n % 50 == 0 ? 700'000 : 0), static_cast<char>('a' + n % 26));
      if (n % 2 == 0) {
        WriteOut(text);
        expected += text;
      } else {
        WriteOutLine(text);
        expected += text + "\n";
      }
    }
    HoldOutput(nullptr);
  });
  EXPECT_EQ(before, "");
  EXPECT_EQ(CaptureStdout([&] { held.Release(); }), expected);
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(CaptureStdout([&] { held.Release(); }), "");
}

}  // namespace
}  // namespace zuvok
