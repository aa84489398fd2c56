// Standard input read line by line, and the problems reported once.
#include "common/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/capture.h"

namespace zuvok {
namespace {

using testing::CaptureStderr;

// The lines that a console reads from bytes, through a pipe, until it
// reports the end.
std::vector<std::string> LinesRead(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0 || ::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  ::close(fds[1]);
  ConsoleInput input(fds[0]);
  std::vector<std::string> lines;
  for (std::string_view line; input.ReadLine(line);) lines.emplace_back(line);
  std::string_view after;
  EXPECT_FALSE(input.ReadLine(after));  // and so on for ever
  EXPECT_TRUE(after.empty());
  ::close(fds[0]);
  return lines;
}

TEST(Console, ReadsLinesUntilTheEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"Jano\r\nq\r\n", {"Jano", "q"}},
      {"Jano\nq", {"Jano", "q"}},
      {"\rq\n", {"q"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesRead(c.bytes), c.lines) << "bytes: " << c.bytes;
}

TEST(Console, EachProblemIsReportedOnce) {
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
