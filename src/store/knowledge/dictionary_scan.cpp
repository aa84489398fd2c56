// The one reading of the whole dictionary.
#include "store/knowledge/dictionary_scan.h"

#include <algorithm>
#include <array>

#include "common/line_reader.h"

namespace zuvok {

DictionaryFilter::DictionaryFilter(std::span<const std::string_view> words) {
  constexpr size_t kLongestCopied = 256;
  const bool searchable = std::none_of(words.begin(), words.end(), [](std::string_view word) {
    return word.find_first_of("\r\n") != std::string_view::npos;
  });
  if (!searchable || words.size() > LineReader::kMostNeedles) return;
  copies_.reserve(words.size());
  for (std::string_view word : words) {
    needles_.push_back(word.size() > kLongestCopied ? word : copies_.emplace_back(word).append(":"));
  }
}

uint64_t ScanDictionary(DataFile& file, EntrySink& sink, std::string* open_end) {
  // The entries go to the sink a batch at a time, for a sink that fetches
  // its places for several at once; their words are copied, as the bytes
  // of a line last only until the next read.
  constexpr size_t kAtOnce = 64;
  std::string words;
  std::array<size_t, kAtOnce> ends;
  std::array<DictionaryEntry, kAtOnce> entries;
  size_t taken = 0;
  auto give = [&] {
    for (size_t i = 0, begin = 0; i < taken; begin = ends[i++]) {
      entries[i].word = std::string_view(words).substr(begin, ends[i] - begin);
    }
    sink.TakeEntries(std::span(entries.data(), taken));
    words.clear();
    taken = 0;
  };
  const DictionaryFilter every_line;
  const Line& last = ScanDictionary(file, every_line, [&](const Line&, const DictionaryEntry& entry) {
    if (entry.word.empty()) return;
    words.append(entry.word);
    ends[taken] = words.size();
    entries[taken++].kind = entry.kind;
    if (taken == kAtOnce) give();
  });
  if (open_end) open_end->assign(last.terminated ? std::string_view() : last.text);
  give();
  return file.reading().Offset();
}

}  // namespace zuvok
