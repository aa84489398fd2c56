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

namespace {

// The entries for the sink, a batch at a time, for a sink that fetches its
// places for several at once. Their words stay the bytes of the lines in
// the reader's buffer, which the batch hands on before a refill moves them.
class EntryBatch final : public RefillListener {
 public:
  explicit EntryBatch(EntrySink& sink) : sink_(sink) {}

  void Add(const DictionaryEntry& entry) {
    entries_[taken_++] = entry;
    if (taken_ == kAtOnce) Give();
  }
  void Give() {
    if (taken_ > 0) sink_.TakeEntries(std::span(entries_.data(), taken_));
    taken_ = 0;
  }
  void BeforeRefill() override { Give(); }

 private:
  static constexpr size_t kAtOnce = 64;
  EntrySink& sink_;
  std::array<DictionaryEntry, kAtOnce> entries_;
  size_t taken_ = 0;
};

}  // namespace

uint64_t ScanDictionary(DataFile& file, EntrySink& sink, std::string* open_end) {
  EntryBatch batch(sink);
  FileReading& reading = file.reading();
  // Reads small enough that the bytes the kernel has just copied are
  // still in the processor's cache when they are framed.
  constexpr size_t kScanReadSize = 256 * 1024;
  reading.ReadInPiecesOf(kScanReadSize);
  reading.Listen(&batch);
  const DictionaryFilter every_line;
  const Line& last = ScanDictionary(file, every_line, [&](const Line& line, const DictionaryEntry& entry) {
    if (entry.word.empty()) return;
    batch.Add(entry);
    // A text that the reader gathered apart, without its CRs or from a
    // long line, lasts only until the next read.
    if (!line.buffered) batch.Give();
  });
  if (open_end) open_end->assign(last.terminated ? std::string_view() : last.text);
  batch.Give();
  reading.Listen(nullptr);
  return reading.Offset();
}

}  // namespace zuvok
