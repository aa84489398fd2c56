// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#pragma once

#include <string>
#include <string_view>

#include "store/word_kind.h"

namespace zuvok {

// The entry read last from the dictionary: the bytes before the line's first
// ':' (empty without one) and the kind read from the text after it.
extern std::string CurrentWord;
extern WordKind CurrentKind;

// Reads the next line of DictionaryFile into CurrentWord and CurrentKind;
// an empty entry at the end of the file. With tracing on, prints
// "Slovo : <word>. Druh : <kind>".
void ReadDictionaryEntry();

// The kind of the last dictionary line naming word, or 0. Reads the whole
// file from its first line (a missing or empty file reads as one empty
// entry) and leaves DictionaryFile open at its end.
WordKind LookupWordKind(std::string_view word);

// Appends "word:kind" and a line end to the dictionary and closes it. A
// missing dictionary is not created: the entry is dropped, silently.
void AddWord(std::string_view word, WordKind kind);

}  // namespace zuvok
