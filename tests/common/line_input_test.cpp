// A descriptor read line by line.
#include "common/line_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zuvok {
namespace {

// The lines that an input reads from bytes, through a pipe, until it
// reports the end.
std::vector<std::string> LinesRead(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0 || ::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  ::close(fds[1]);
  LineInput input(fds[0]);
  std::vector<std::string> lines;
  for (std::string_view line; input.ReadLine(line);) lines.emplace_back(line);
  std::string_view after;
  EXPECT_FALSE(input.ReadLine(after));  // and so on for ever
  EXPECT_TRUE(after.empty());
  ::close(fds[0]);
  return lines;
}

TEST(LineInput, ReadsLinesUntilTheEnd) {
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

// A line waiting whole is read from the bytes read ahead or from those that
// the pipe holds ready, and nothing else: a line begun, an empty pipe whose
// writer is still there, or the end of the input is never waited for (an
// alarm ends a test that waits). What was not taken stays for ReadLine.
TEST(LineInput, ReadsWaitingLinesWithoutWaiting) {
  struct Step {
    std::string written;  // into the pipe before the read ("" for nothing)
    bool waiting;         // whether a line is read, and which
    std::string line;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    bool close;                      // the writer's end is closed after the steps
    std::vector<std::string> after;  // what ReadLine reads then, to the end
  };
  const Case cases[] = {
      {"lines read ahead, then an empty pipe",
       {{"a\nb\n", true, "a"}, {"", true, "b"}, {"", false, ""}},
       true,
       {}},
      {"lines written since the last read",
       {{"a\n", true, "a"}, {"", false, ""}, {"b\nc\n", true, "b"}, {"", true, "c"}, {"", false, ""}},
       true,
       {}},
      {"a line begun is finished by a later write",
       {{"a\nb", true, "a"}, {"", false, ""}, {"c\r\nd", true, "bc"}, {"", false, ""}},
       false,
       {"d"}},
      {"a line begun at the end of the input stays for ReadLine",
       {{"a\nb", true, "a"}, {"", false, ""}},
       true,
       {"b"}},
      {"a line begun in the pipe is not waited for",
       {{"a\n", true, "a"}, {"b", false, ""}, {"c\n", true, "bc"}},
       true,
       {}},
      {"nothing yet", {{"", false, ""}, {"", false, ""}}, true, {}},
      // Longer than the carry that a read keeps in front of it: gathered by
      // ReadLine alone.
      {"a long line begun",
       {{"a\n" + std::string(70000, 'x'), true, "a"}, {"", false, ""}, {"y\nb\n", false, ""}},
       true,
       {std::string(70000, 'x') + "y", "b"}},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 17);  // the long line fits
    LineInput input(fds[0]);
    ::alarm(10);
    for (const Step& step : c.steps) {
      if (!step.written.empty()) {
        ASSERT_EQ(::write(fds[1], step.written.data(), step.written.size()),
                  static_cast<ssize_t>(step.written.size()));
      }
      std::string_view line = "untouched";
      const bool waiting = input.ReadWaitingLine(line);
      EXPECT_EQ(waiting, step.waiting) << c.label << ", after \"" << step.written << "\"";
      if (waiting) {
        EXPECT_EQ(line, step.line) << c.label;
      }
    }
    if (c.close) {
      ::close(fds[1]);
      std::string_view line;
      EXPECT_FALSE(input.ReadWaitingLine(line)) << c.label << ": at the end";
    } else {
      ASSERT_EQ(::write(fds[1], "\n", 1), 1);
      ::close(fds[1]);
    }
    std::vector<std::string> after;
    for (std::string_view line; input.ReadLine(line);) after.emplace_back(line);
    EXPECT_EQ(after, c.after) << c.label;
    ::alarm(0);
    ::close(fds[0]);
  }
}

}  // namespace
}  // namespace zuvok
