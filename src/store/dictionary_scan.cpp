// The one reading of the whole dictionary.
#include "store/dictionary_scan.h"

#include <algorithm>

#include "common/line_reader.h"

namespace zuvok {

// Turns the wanted words into search needles, or none if they cannot be searched for, and hands a
// sink each entry that names a word.
DictionaryFilter::DictionaryFilter(std::span<const std::string_view> words) {
  constexpr size_t kLongestCopied = 256;
  const bool searchable = std::none_of(words.begin(), words.end(), [](std::string_view word) {
    return word.find_first_of("\r\n") != std::string_view::npos;
  });
  if (!searchable || words.size() > LineReader::kMostNeedles) return;
  // Reserved first, since growth would move the strings that the needles view.
  copies_.reserve(words.size());
  for (std::string_view word : words) {
    // A 300-byte word is viewed in place, without ':', so the caller's bytes must outlive the
    // needles.
    needles_.push_back(word.size() > kLongestCopied ? word : copies_.emplace_back(word).append(":"));
  }
}

uint64_t ScanDictionary(DataFile& file, EntrySink& sink, std::string* open_end) {
  const DictionaryFilter every_line;
  const Line& last = ScanDictionary(file, every_line, [&](const Line&, const DictionaryEntry& entry) {
    // A line such as ":5" or one without ':' has an empty word and is passed over.
    if (!entry.word.empty()) sink.TakeEntries({&entry, 1});
    return true;
  });
  if (open_end) open_end->assign(last.terminated ? std::string_view() : last.text);
  return file.ReadOffset();
}

}  // namespace zuvok
