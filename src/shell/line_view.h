// Where the prompt and the line being edited stand on the screen, laid
// out as libedit lays them out, and the drawing of a part of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zuvok {

// A place on the screen, relative to where the prompt starts.
struct ScreenPlace {
  size_t row = 0;
  size_t column = 0;
};

// The prompt and the line on a screen of columns columns: each character
// shown as libedit shows it (a control character as ^X, one that cannot be
// printed as \U+XXXX, a tab up to the next multiple of 8 columns, a wide
// character that does not fit moved to the next row), wrapped at the
// right margin.
class LineView {
 public:
  LineView(std::wstring_view prompt, std::wstring_view line, size_t cursor, size_t columns);

  // Where the cursor stands, before the character at cursor.
  ScreenPlace cursor() const { return cursor_; }
  // Where drawing ends, after the last character.
  ScreenPlace end() const { return end_; }
  // Draws the rows from first on, at most rows of them, at the top of the
  // screen, each from the first column of its screen row (ANSI cursor
  // moves), as bytes in the character set of the calling thread's locale.
  std::string Drawing(size_t first, size_t rows) const;

 private:
  void Put(wchar_t character);
  void Add(wchar_t character);

  const size_t columns_;
  std::vector<std::wstring> rows_;  // the characters shown in each row
  size_t column_ = 0;               // where the next one goes in the last row
  ScreenPlace cursor_;
  ScreenPlace end_;
};

}  // namespace zuvok
