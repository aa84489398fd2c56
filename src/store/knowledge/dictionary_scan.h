// The one reading of the whole dictionary, for every reader of it: its
// lines in order by the line rules, each with its entry, and a word filter
// for the readers that want a few words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/files/data_file.h"
#include "store/knowledge/word_kind.h"

namespace zuvok {

// Which dictionary lines a scan hands out: every line, or with words the
// lines that can name one of them (a line names a word only if it begins
// with the word and ':') and the last line of the file. Up to
// LineReader::kMostNeedles words are searched for as such (a long one
// without the ':', which would cost a copy); more would cost a search
// each, so then, as for a word that holds a CR or an LF, every line is
// handed out. The words' bytes must outlive the filter.
class DictionaryFilter {
 public:
  DictionaryFilter() = default;
  explicit DictionaryFilter(std::span<const std::string_view> words);
  DictionaryFilter(const DictionaryFilter&) = delete;
  DictionaryFilter& operator=(const DictionaryFilter&) = delete;

  std::span<const std::string_view> needles() const { return needles_; }

 private:
  std::vector<std::string> copies_;
  std::vector<std::string_view> needles_;
};

// Reads file, open for reading, from where it stands to its end, calling
// take(line, entry) with each line that filter hands out and its entry. A
// missing or empty file reads as one empty line. Returns the line read
// last, valid until the next read of file.
template <typename Take>
const Line& ScanDictionary(DataFile& file, const DictionaryFilter& filter, Take take) {
  const Line* line = nullptr;
  do {
    line = &file.ReadLine(filter.needles());
    take(*line, EntryOfLine(line->text));
  } while (!file.AtEnd());
  return *line;
}

// Where ScanDictionary below puts the entries of the lines that name a
// word; an entry's word is valid only during the call.
class EntrySink {
 public:
  virtual void TakeEntries(std::span<const DictionaryEntry> entries) = 0;

 protected:
  ~EntrySink() = default;
};

// Reads file, open for reading, from its first byte to its last, and gives
// sink the entry of every line that names a word, in file order. Returns
// how many bytes the file holds; with open_end, the text of its last line
// there when no LF ends it (without CRs; empty otherwise).
uint64_t ScanDictionary(DataFile& file, EntrySink& sink, std::string* open_end = nullptr);

}  // namespace zuvok
