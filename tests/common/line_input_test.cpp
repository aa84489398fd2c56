// A descriptor read line by line.
#include "common/line_input.h"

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

}  // namespace
}  // namespace zuvok
