// The rules of the data files' lines, in one place: the words of a typed
// line, what a key line and an answer line are, which key a line names for
// the reply scan, for the insertion of answers and for --stats and --show.
// Every reader asks here. The fast paths that classify bytes themselves
// (the line reader's pass over answer lines, the count of --stats) take
// their bytes from here, and a table test and a fuzzer of each hold it to
// these rules. The dictionary's line is word_kind's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"

namespace zuvok {

// The bytes that mark the knowledge file's lines: a key line is '*', the
// word and ':'; an answer line is '-' and the sentence.
inline constexpr char kKeyMark = '*';
inline constexpr char kAnswerMark = '-';
inline constexpr char kWordEnd = ':';

// The fewest bytes that a piece of a line between blanks has to be a word.
inline constexpr size_t kShortestWord = 3;

// The words of a typed line: the pieces between its blanks (and a blank is
// the only separator) that have three bytes or more, in order.
std::vector<std::string_view> WordsOf(std::string_view line);

// The bytes before the first ':' of text; empty when text holds no ':'.
// The dictionary takes a line's word so, and the reply scan a key's.
inline std::string_view TextBeforeColon(std::string_view text) {
  const size_t colon = text.find(kWordEnd);
  return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
}

// Whether a knowledge line is an answer line: it begins with '-'.
inline bool IsAnswerLine(std::string_view line) { return line.starts_with(kAnswerMark); }

// The key that the reply scan reads at a '*', from the bytes after it: up
// to the first ':' on its line; empty when there is none.
inline std::string_view KeyAfterMark(std::string_view after_mark) { return TextBeforeColon(after_mark); }

// The key that a line's first '*' names, as the reply scan reads it, or
// nullopt for a line without '*'. A line that names the word so opens the
// scan for it; --show and --stats take the key line of a block so.
std::optional<std::string_view> MarkedKeyOf(std::string_view line);

// The word that a key line of --stats and --show names: for a line that is
// not an answer line, the key of its first '*'; nullopt for an answer line
// and a line without '*', which are no key lines (empty for a key line
// that names no word).
std::optional<std::string_view> KeyLineWord(std::string_view line);

// The key of a knowledge line as the insertion of answers sees it: for a
// line that holds a '*' and does not begin with '-', the bytes from its
// second byte up to its first ':' (empty without a ':' or when that ':' is
// the first or second byte); for any other line, the whole line. So a key
// line "*word:" has the key word, and an answer line, '*' or not, is its
// own key: no answer stored can become a place where answers go.
std::string_view LineKey(std::string_view line);

// The key line of word, "*word:", without its line end; kKeyLineBytes is
// what it and its LF add to the word.
inline std::string KeyLineOf(std::string_view word) {
  return std::string(1, kKeyMark).append(word).append(1, kWordEnd);
}
inline constexpr size_t kKeyLineBytes = 3;

// The answer line that stores sentence: '-' and the sentence.
inline std::string AnswerLineOf(std::string_view sentence) {
  return std::string(1, kAnswerMark).append(sentence);
}

// Whether an answer line, one that begins with '-', can have word as its
// key: only a word that begins with '-' can be a whole answer line. Where
// none of a walk's words can, the walk passes over answer lines.
inline bool AnswerLineMayBeKeyOf(std::string_view word) { return word.starts_with(kAnswerMark); }

// Whether a word can be named by a line at all: it is not empty and holds
// none of the bytes that end a line or a key.
inline bool MayBeNamed(std::string_view word) {
  return !word.empty() && word.find_first_of("\r\n:") == std::string_view::npos;
}

// The lines that a walk may pass over as answer lines without looking: a
// line that begins with '-' and holds no '*' is its own key, the key of no
// word that does not begin with '-' (LineKey), and it opens no reply
// (MarkedKeyOf). The line reader sifts for them by these bytes.
inline constexpr PassAnswers kPassAnswers{kAnswerMark, kKeyMark};

}  // namespace zuvok
