// Byte-string helpers shared by the console and the data files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuvok {

// Appends the bytes to line, leaving out every CR: the line-reading rule
// that drops a CR wherever it stands in a line.
void AppendWithoutCR(std::string& line, std::string_view bytes);

// The bytes before the first ':' of text; empty when text holds no ':'.
std::string_view TextBeforeColon(std::string_view text);

// The offset of the first byte of bytes that is a or b, or npos; a search
// as fast as memchr, unlike std::string_view::find_first_of.
size_t FindFirstOfTwo(std::string_view bytes, char a, char b);

// The decimal text of value: no leading zeros, '-' before a negative value.
std::string DecimalText(int32_t value);

}  // namespace zuvok
