// Where the knowledge file's lines that matter to a word stand.
#include "store/knowledge/knowledge_index.h"

#include <algorithm>
#include <functional>

#include "store/knowledge/dictionary.h"
#include "store/knowledge/dictionary_scan.h"
#include "store/knowledge/keys.h"

namespace zuvok {
namespace {

size_t HashOf(std::string_view word) { return std::hash<std::string_view>()(word); }

}  // namespace

bool KnowledgeIndex::Holds(std::string_view word) {
  return word.size() >= kShortestWord && word.size() <= kLongestWord && !AnswerLineMayBeKeyOf(word) &&
         word.find(' ') == std::string_view::npos;
}

void KnowledgeIndex::Forget() {
  known_ = false;
  servable_ = false;
  identity_ = {};
  records_.clear();
  arena_.clear();
  words_.clear();
  slots_.clear();
}

void KnowledgeIndex::Build(DataFile& file, const FileIdentity& identity) {
  Forget();
  bool servable = true;
  // Answer lines without a '*' or a CR are passed over: they open no scan,
  // and their key begins with '-'.
  while (servable && !file.AtEnd()) {
    const Line& line = file.ReadLine(kPassAnswers);
    if (line.has_cr || !line.terminated) servable = false;
    if (servable && !Note(line.text, line.begin, line.end - line.begin, records_)) servable = false;
  }
  const bool whole = !file.Failed() && (!servable || file.reading().Offset() == identity.size);
  file.Rewind();
  if (!whole) {
    Forget();
    return;
  }
  if (!servable) {
    // This version is known, and left to the pass of each line.
    Forget();
    known_ = true;
    identity_ = identity;
    return;
  }
  std::sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) {
    return a.word != b.word ? a.word < b.word : a.begin < b.begin;
  });
  // What the pass grew by doubling is kept as it is.
  records_.shrink_to_fit();
  words_.shrink_to_fit();
  arena_.shrink_to_fit();
  known_ = true;
  servable_ = true;
  identity_ = identity;
}

bool KnowledgeIndex::Note(std::string_view text, uint64_t begin, uint64_t size, std::vector<Record>& added) {
  int64_t opens = -1;
  int64_t takes = -1;
  if (size_t star = text.find('*'); star != std::string_view::npos) {
    const std::string_view key = TextBeforeColon(text.substr(star + 1));
    if (Holds(key)) opens = WordNumber(key);
  }
  if (const std::string_view key = LineKey(text); Holds(key)) takes = WordNumber(key);
  if (opens < 0 && takes < 0) return true;
  if (size > kSizeMask) return false;
  const auto line_size = static_cast<uint32_t>(size);
  if (opens == takes) {
    added.push_back({begin, line_size | kOpens | kTakesAnswers, static_cast<uint32_t>(opens)});
    return true;
  }
  if (opens >= 0) added.push_back({begin, line_size | kOpens, static_cast<uint32_t>(opens)});
  if (takes >= 0) added.push_back({begin, line_size | kTakesAnswers, static_cast<uint32_t>(takes)});
  return true;
}

int64_t KnowledgeIndex::FindWord(std::string_view word) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = HashOf(word) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) return -1;
    if (TextOf(slots_[slot] - 1) == word) return slots_[slot] - 1;
  }
}

uint32_t KnowledgeIndex::WordNumber(std::string_view word) {
  if (int64_t found = FindWord(word); found >= 0) return static_cast<uint32_t>(found);
  if ((words_.size() + 1) * 2 > slots_.size()) Grow();
  const auto number = static_cast<uint32_t>(words_.size());
  words_.push_back({static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(word.size())});
  arena_.append(word);
  const size_t mask = slots_.size() - 1;
  size_t slot = HashOf(word) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = number + 1;
  return number;
}

void KnowledgeIndex::Grow() {
  slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots_.size() - 1;
  for (uint32_t number = 0; number < words_.size(); ++number) {
    size_t slot = HashOf(TextOf(number)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = number + 1;
  }
}

void KnowledgeIndex::Find(std::string_view word, std::vector<Opener>& openers,
                          std::vector<uint64_t>& places) const {
  openers.clear();
  places.clear();
  if (!servable_) return;
  const int64_t number = FindWord(word);
  if (number < 0) return;
  auto first = std::lower_bound(records_.begin(), records_.end(), static_cast<uint32_t>(number),
                                [](const Record& record, uint32_t n) { return record.word < n; });
  for (auto record = first; record != records_.end() && record->word == number; ++record) {
    const uint64_t end = record->begin + (record->size_and_roles & kSizeMask);
    if (record->size_and_roles & kOpens) openers.push_back({record->begin, end});
    if (record->size_and_roles & kTakesAnswers) places.push_back(end);
  }
}

void KnowledgeIndex::FollowRewrite(const InsertedLines& inserted, std::span<const std::string_view> appended,
                                   const FileIdentity& identity) {
  if (!servable_) {
    Forget();
    return;
  }
  // The bytes inserted at each place and at all places before it.
  std::vector<std::pair<uint64_t, uint64_t>> through;
  through.reserve(inserted.size());
  uint64_t total = 0;
  for (const auto& [place, lines] : inserted) {
    for (std::string_view line : lines) total += line.size() + 1;
    through.emplace_back(place, total);
  }
  // A line that begins at a place comes after what went in there.
  auto shift_of = [&](uint64_t begin) -> uint64_t {
    auto after = std::upper_bound(through.begin(), through.end(), begin,
                                  [](uint64_t offset, const auto& entry) { return offset < entry.first; });
    return after == through.begin() ? 0 : std::prev(after)->second;
  };
  for (Record& record : records_) record.begin += shift_of(record.begin);
  std::vector<Record> added;
  bool noted = true;
  uint64_t before = 0;
  for (const auto& [place, lines] : inserted) {
    for (std::string_view line : lines) {
      noted = noted && Note(line, place + before, line.size() + 1, added);
      before += line.size() + 1;
    }
  }
  uint64_t at = identity_.size + total;
  for (std::string_view line : appended) {
    noted = noted && Note(line, at, line.size() + 1, added);
    at += line.size() + 1;
  }
  if (!noted || at != identity.size) {
    Forget();
    return;
  }
  if (!added.empty()) {
    auto by_word = [](const Record& a, const Record& b) {
      return a.word != b.word ? a.word < b.word : a.begin < b.begin;
    };
    std::sort(added.begin(), added.end(), by_word);
    const auto middle = static_cast<std::ptrdiff_t>(records_.size());
    records_.insert(records_.end(), added.begin(), added.end());
    std::inplace_merge(records_.begin(), records_.begin() + middle, records_.end(), by_word);
  }
  identity_ = identity;
}

size_t KnowledgeIndex::MemoryBytes() const {
  return records_.capacity() * sizeof(Record) + arena_.capacity() + words_.capacity() * sizeof(WordText) +
         slots_.capacity() * sizeof(uint32_t);
}

class DictionaryIndexSink final : public EntrySink {
 public:
  explicit DictionaryIndexSink(DictionaryIndex& index) : index_(index) {}
  void TakeEntries(std::span<const DictionaryEntry> entries) override {
    // Longer words are never asked of it.
    for (const DictionaryEntry& entry : entries) {
      if (entry.word.size() <= KnowledgeIndex::kLongestWord) index_.Set(entry.word, entry.kind);
    }
  }

 private:
  DictionaryIndex& index_;
};

void DictionaryIndex::Forget() {
  known_ = false;
  servable_ = false;
  identity_ = {};
  arena_.clear();
  words_.clear();
  slots_.clear();
}

void DictionaryIndex::Build(DataFile& file, const FileIdentity& identity) {
  Forget();
  known_ = true;
  identity_ = identity;
  // Where the last line has no LF, this version is known, and left to the
  // lookup of each line.
  if (identity.size > 0 && file.EndsOpen()) return;
  DictionaryIndexSink sink(*this);
  const uint64_t size = ScanDictionary(file, sink);
  if (file.Failed() || size != identity.size) {
    Forget();
    return;
  }
  words_.shrink_to_fit();
  arena_.shrink_to_fit();
  servable_ = true;
}

int64_t DictionaryIndex::Find(std::string_view word) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = HashOf(word) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) return -1;
    if (TextOf(slots_[slot] - 1) == word) return slots_[slot] - 1;
  }
}

void DictionaryIndex::Set(std::string_view word, WordKind kind) {
  if (int64_t found = Find(word); found >= 0) {
    words_[static_cast<size_t>(found)].kind = kind;
    return;
  }
  if ((words_.size() + 1) * 2 > slots_.size()) Grow();
  const auto number = static_cast<uint32_t>(words_.size());
  words_.push_back({static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(word.size()), kind});
  arena_.append(word);
  const size_t mask = slots_.size() - 1;
  size_t slot = HashOf(word) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = number + 1;
}

void DictionaryIndex::Grow() {
  slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots_.size() - 1;
  for (uint32_t number = 0; number < words_.size(); ++number) {
    size_t slot = HashOf(TextOf(number)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = number + 1;
  }
}

WordKind DictionaryIndex::KindOf(std::string_view word) const {
  const int64_t found = Find(word);
  return found < 0 ? 0 : words_[static_cast<size_t>(found)].kind;
}

void DictionaryIndex::NoteEntries(std::span<const std::string_view> words) {
  const std::string end = LearnedEntryLineOf({});  // what follows the word
  for (std::string_view word : words) {
    if (word.size() > KnowledgeIndex::kLongestWord) continue;  // FollowAppend forgets all
    std::string line(word);
    line += end;
    const DictionaryEntry entry = EntryOfLine(line);
    if (!entry.word.empty()) Set(entry.word, entry.kind);
  }
}

void DictionaryIndex::FollowAppend(std::span<const std::string_view> words, const FileIdentity& identity) {
  if (!servable_) {
    Forget();
    return;
  }
  const std::string end = LearnedEntryLineOf({});  // what follows the word
  uint64_t size = identity_.size;
  for (std::string_view word : words) {
    if (word.size() > KnowledgeIndex::kLongestWord) {
      Forget();
      return;
    }
    std::string line(word);
    line += end;
    const DictionaryEntry entry = EntryOfLine(line);
    if (!entry.word.empty()) Set(entry.word, entry.kind);
    size += line.size() + 1;
  }
  if (size != identity.size) {
    Forget();
    return;
  }
  identity_ = identity;
}

size_t DictionaryIndex::MemoryBytes() const {
  return arena_.capacity() + words_.capacity() * sizeof(Word) + slots_.capacity() * sizeof(uint32_t);
}

}  // namespace zuvok
