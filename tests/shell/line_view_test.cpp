// Where the prompt and the line stand on the screen, as libedit lays them
// out.
#include "shell/line_view.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace zuvok {
namespace {

// Checks how a prompt and a line are laid out in rows of a given width, and the escape sequences
// that draw some of those rows. The fixture switches the process to a UTF-8 character type for
// each test and puts the former one back, as the width of a wide character depends on the locale.
class LineViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  void TearDown() override { std::setlocale(LC_CTYPE, before_.c_str()); }

 private:
  // A copy, because a later setlocale call may overwrite the string that the earlier one returned.
  std::string before_;
};

TEST_F(LineViewTest, WrapsAsTheTerminalDoes) {
  struct Case {
    const char* label;
    std::wstring prompt;
    std::wstring line;
    size_t cursor;
    size_t columns;
    ScreenPlace at;   // the cursor
    ScreenPlace end;  // after the last character
  };
  // Places count from 0, and a full row puts the next place at column 0 of the row below: 6 + 4
  // characters in 10 columns end at {1, 0}.
  const Case cases[] = {
      {"short", L"Jano >", L"ahoj", 0, 12, {0, 6}, {0, 10}},
      {"exactly one row", L"Jano >", L"ahoj", 4, 10, {1, 0}, {1, 0}},
      {"a row filled", L"ab", L"cdefgh", 6, 4, {2, 0}, {2, 0}},
      {"the cursor on the second row", L"ab", L"cdefgh", 3, 4, {1, 1}, {2, 0}},
      {"one column", L">", L"ab", 1, 1, {2, 0}, {3, 0}},
      {"a control character as ^X", L">", L"a\x0c", 2, 10, {0, 4}, {0, 4}},
      {"an escaped byte as \\U+DC80", L">", std::wstring(1, wchar_t(0xDC80)) + L"b", 1, 10, {0, 8}, {0, 9}},
      {"a tab to the next multiple of 8", L">", L"\tb", 1, 20, {0, 8}, {0, 9}},
      {"a wide character moved to the next row", L">>>", L"\u4e2d", 0, 4, {1, 0}, {1, 2}},
      {"a wide character that fits", L">>", L"\u4e2d", 0, 4, {0, 2}, {1, 0}},
  };
  for (const Case& c : cases) {
    LineView view(c.prompt, c.line, c.cursor, c.columns);
    EXPECT_EQ(view.cursor().row, c.at.row) << c.label;
    EXPECT_EQ(view.cursor().column, c.at.column) << c.label;
    EXPECT_EQ(view.end().row, c.end.row) << c.label;
    EXPECT_EQ(view.end().column, c.end.column) << c.label;
  }
}

TEST_F(LineViewTest, DrawsTheRowsAskedFor) {
  LineView view(L"J >", L"abcdefg\x01", 0, 4);  // "J >a" "bcde" "fg^A"
  EXPECT_EQ(view.Drawing(0, 2), "\033[1;1HJ >a\033[2;1Hbcde");
  // The text fills three rows exactly, so its end lies on an empty fourth row, which gets a cursor
  // move and no text.
  EXPECT_EQ(view.Drawing(1, 5), "\033[1;1Hbcde\033[2;1Hfg^A\033[3;1H");
}

}  // namespace
}  // namespace zuvok
