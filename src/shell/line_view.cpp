// Where the prompt and the line being edited stand on the screen.
#include "shell/line_view.h"

#include <climits>
#include <cwchar>

namespace zuvok {
namespace {

int WidthOf(wchar_t character) {
  int width = ::wcwidth(character);
  return width < 0 ? 0 : width;
}

bool IsControl(wchar_t character) { return character < 0x20 || character == 0x7f; }

}  // namespace

LineView::LineView(std::wstring_view prompt, std::wstring_view line, size_t cursor, size_t columns)
    : columns_(columns > 0 ? columns : 1), rows_(1) {
  for (wchar_t character : prompt) Add(character);
  for (size_t i = 0; i < line.size(); ++i) {
    if (i == cursor) {
      cursor_ = {rows_.size() - 1, column_};
      // The cursor on a wide character that is moved to the next row
      // stands where the character is drawn.
      if (!IsControl(line[i]) && ::wcwidth(line[i]) > 1 && column_ + ::wcwidth(line[i]) > columns_) {
        cursor_ = {rows_.size(), 0};
      }
    }
    Add(line[i]);
  }
  end_ = {rows_.size() - 1, column_};
  if (cursor >= line.size()) cursor_ = end_;
}

void LineView::Put(wchar_t character) {
  const size_t width = static_cast<size_t>(WidthOf(character));
  // A character wider than a whole row stands alone on one.
  while (column_ > 0 && column_ + width > columns_) Put(L' ');
  rows_.back() += character;
  column_ += width;
  if (column_ >= columns_) {
    rows_.emplace_back();
    column_ = 0;
  }
}

void LineView::Add(wchar_t character) {
  if (character == L'\t') {
    do {
      Put(L' ');
    } while (column_ % 8 != 0);
  } else if (IsControl(character)) {
    Put(L'^');
    Put(character == 0x7f ? L'?' : static_cast<wchar_t>(character | 0100));
  } else if (::wcwidth(character) < 0) {
    Put(L'\\');
    Put(L'U');
    Put(L'+');
    const unsigned code = static_cast<unsigned>(character);
    for (int shift = code > 0xffff ? 16 : 12; shift >= 0; shift -= 4)
      Put(L"0123456789ABCDEF"[(code >> shift) & 0xf]);
  } else {
    Put(character);
  }
}

std::string LineView::Drawing(size_t first, size_t rows) const {
  std::string drawing;
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (size_t row = first; row < rows_.size() && row < first + rows; ++row) {
    drawing += "\033[" + std::to_string(row - first + 1) + ";1H";
    for (wchar_t character : rows_[row]) {
      size_t length = std::wcrtomb(bytes, character, &state);
      if (length != static_cast<size_t>(-1)) drawing.append(bytes, length);
    }
  }
  return drawing;
}

}  // namespace zuvok
