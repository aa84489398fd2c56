// The words of a typed line, and the words that lines of the data files
// name, as their readers see them.
#pragma once

#include <string_view>
#include <vector>

namespace zuvok {

// The words of a typed line: the pieces between its blanks (and a blank is
// the only separator) that have three bytes or more, in order.
std::vector<std::string_view> WordsOf(std::string_view line);

// The bytes before the first ':' of text; empty when text holds no ':'.
// The dictionary takes a line's word so, and the reply scan a key's.
std::string_view TextBeforeColon(std::string_view text);

// The key of a knowledge line as the insertion of answers sees it: for a
// line that holds a '*' and does not begin with '-', the bytes from its
// second byte up to its first ':' (empty without a ':' or when that ':' is
// the first or second byte); for any other line, the whole line. So a key
// line "*word:" has the key word, and an answer line, '*' or not, is its
// own key: no answer stored can become a place where answers go.
std::string_view LineKey(std::string_view line);

// Whether an answer line, one that begins with '-', can have word as its
// key: only a word that begins with '-' can be a whole answer line. Where
// none of a walk's words can, the walk passes over answer lines.
inline bool AnswerLineMayBeKeyOf(std::string_view word) { return word.starts_with('-'); }

}  // namespace zuvok
