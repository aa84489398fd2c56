// Which lines from a terminal count as typed text.
#include "shell/dialogue_input.h"

#include <gtest/gtest.h>

#include <string>

namespace zuvok {
namespace {

TEST(DialogueInput, ControlBytesAreNoTypedText) {
  struct Case {
    std::string line;
    bool control;
  };
  // Tab and bytes from 0x80 up pass; 0x1f against blank and 0x7f against '~' test the edges. The
  // NUL case gives its length, or the string would stop at "a".
  const Case cases[] = {
      {"", false},      {"ahoj svet", false},     {"a\tb", false}, {"\xc3\xa9\xff\x80", false},
      {"\x0c", true},   {"debug\x1b[A on", true}, {"\x7f", true},  {std::string("a\0b", 3), true},
      {"ahoj\r", true}, {"\x1f", true},           {" ~", false},
  };
  // EXPECT, not ASSERT, so one failing line does not hide the rest.
  for (const Case& c : cases) EXPECT_EQ(HoldsControlBytes(c.line), c.control) << "line: " << c.line;
}

}  // namespace
}  // namespace zuvok
