// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/files/data_files_lock.h"
#include "store/knowledge/word_kind.h"

namespace zuvok {

// The entry of line, one line of the dictionary as it is read. With
// tracing on, prints "Slovo : <word>. Druh : <kind>".
DictionaryEntry TakeDictionaryEntry(std::string_view line);
// The same of an entry read already.
DictionaryEntry TraceDictionaryEntry(const DictionaryEntry& entry);

// What a lookup of a word found in the dictionary.
struct WordLookup {
  WordKind kind = 0;  // of the last line naming the word, or 0
  bool read = false;  // the dictionary was open for reading
  // The entry of the file's last line (one empty entry for a missing or
  // empty file), and that line's text when no LF ends it, which an entry
  // appended to the file would continue.
  std::string last_word;
  WordKind last_kind = 0;
  std::string open_line;
  bool ends_open = false;  // the file is empty, or its last line has no LF
};

// Looks the word up, reading the whole dictionary through DictionaryFile,
// which ends closed. With tracing on, every line is traced; otherwise only
// the lines that can name the word are looked at, and the last line of the
// file. A read error is reported on standard error: the words after it
// look new. With until_open_end, the last line is not read when no LF
// ends it (nor traced).
WordLookup LookupWordKind(std::string_view word, bool until_open_end = false);

// What one read of the dictionary found for the words of a line.
struct WordsLookup {
  // The kind of each word: of the last line naming it, or 0.
  std::unordered_map<std::string_view, WordKind> kinds;
  bool read = false;      // the dictionary was open for reading
  std::string open_line;  // as in WordLookup
};

// Looks all the words up in one read of the dictionary, which ends closed,
// with no trace: only the lines that can name one of them are looked at,
// and the last line of the file. A read error is reported on standard
// error, and the kinds are those of the lines before it.
WordsLookup LookupWordKinds(std::span<const std::string_view> words);

// Makes room on the disk for the entries of words at the end of the
// dictionary, so that, once the knowledge file holds their blocks, a full
// disk cannot refuse the entries. Returns false when there is no room,
// which is reported on standard error; true where the dictionary cannot be
// opened for appending (the entries are then dropped anyway).
bool ReserveRoomForWords(std::span<const std::string_view> words);

// Appends a line "word:1" for each of words to the dictionary, the kind
// the program gives every word it learns, in one write, and closes it. A
// missing dictionary is not created: the entries are dropped. A failed
// write leaves the file as it was. Returns whether the entries are in the
// dictionary; a failure other than a missing dictionary is reported on
// standard error. Only the holder of the write lock adds words.
bool AddWords(const WriteLock& lock, std::span<const std::string_view> words);

}  // namespace zuvok
