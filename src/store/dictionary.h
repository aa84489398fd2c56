// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "store/word_kind.h"

namespace zuvok {

// The entry read last from the dictionary: the bytes before the line's first
// ':' (empty without one) and the kind read from the text after it.
extern std::string CurrentWord;
extern WordKind CurrentKind;

// The entry of one dictionary line: the bytes before its first ':' (empty
// without one) and the kind read from the text after that ':'.
struct DictionaryEntry {
  std::string_view word;
  WordKind kind = 0;
};
DictionaryEntry EntryOfLine(std::string_view line);

// Takes line, one line of the dictionary, as the current entry. With
// tracing on, prints "Slovo : <word>. Druh : <kind>".
void TakeDictionaryEntry(std::string_view line);

// Reads the next line of DictionaryFile into CurrentWord and CurrentKind;
// an empty entry at the end of the file. With a needle, lines that do not
// hold it may be passed over first.
void ReadDictionaryEntry(std::string_view needle = {});

// The kind of the last dictionary line naming word, or 0. Reads the whole
// file (a missing or empty file reads as one empty entry) and leaves
// DictionaryFile open at its end. With tracing on, every line is traced;
// otherwise only the lines that can name the word are looked at, and the
// last line of the file.
WordKind LookupWordKind(std::string_view word);

// Appends a line "word:kind" for each of words to the dictionary, in one
// write, and closes it. A missing dictionary is not created: the entries are
// dropped. A failed write leaves the file as it was.
void AddWords(std::span<const std::string_view> words, WordKind kind);

}  // namespace zuvok
