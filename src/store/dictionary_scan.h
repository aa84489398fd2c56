// Reading the whole dictionary at the speed of its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/data_file.h"
#include "store/dictionary.h"

namespace zuvok {

// Where a scan of the dictionary puts the entries of its lines, a batch at
// a time; an entry's word is valid only during the call.
class EntrySink {
 public:
  virtual void TakeEntries(std::span<const DictionaryEntry> entries) = 0;

 protected:
  ~EntrySink() = default;
};

// Reads file, open for reading, from its first byte to its last, and gives
// sink the entry of every line that names a word (EntryOfLine's, by the
// line rules), in file order. Returns how many bytes the file holds; with
// open_end, the text of its last line there when no LF ends it (without
// CRs; empty otherwise).
uint64_t ScanDictionary(DataFile& file, EntrySink& sink, std::string* open_end = nullptr);

// The first of the bytes a, b and c in [at, end), or end: 16 bytes at a
// time, for the short stretches up to the end of a word.
const char* FindFirstOf(const char* at, const char* end, char a, char b, char c);

}  // namespace zuvok
