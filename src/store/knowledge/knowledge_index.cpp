// Where the knowledge file's lines that matter to a word stand.
#include "store/knowledge/knowledge_index.h"

#include <algorithm>
#include <optional>

#include "store/knowledge/dictionary.h"
#include "store/knowledge/dictionary_scan.h"
#include "store/knowledge/keys.h"

namespace zuvok {

IndexOfVersion::IndexOfVersion() : own_(std::make_unique<WordTable>()), words_(own_.get()) {}
IndexOfVersion::~IndexOfVersion() = default;

bool KnowledgeIndex::Holds(std::string_view word) {
  return word.size() >= kShortestWord && word.size() <= kLongestWord && !AnswerLineMayBeKeyOf(word) &&
         word.find(' ') == std::string_view::npos;
}

void KnowledgeIndex::ForgetLines() {
  words_->ForgetLines();
  words_->DropUnused();
  words_with_lines_ = 0;
}

void KnowledgeIndex::Forget() {
  KnowNothing();
  ForgetLines();
}

void KnowledgeIndex::Build(DataFile& file, const FileIdentity& identity) {
  Forget();
  words_->StartPass();
  bool servable = true;
  // Answer lines without a '*' or a CR are passed over: they open no scan,
  // and their key begins with '-'.
  while (servable && !file.AtEnd()) {
    const Line& line = file.ReadLine(kPassAnswers);
    if (line.has_cr || !line.terminated) servable = false;
    if (servable && !Note(line.text, line.begin, line.end - line.begin, words_->spilled())) servable = false;
  }
  const bool whole = !file.Failed() && (!servable || file.reading().Offset() == identity.size);
  file.Rewind();
  if (!whole) {
    Forget();
    words_->Fit();
    return;
  }
  if (!servable) {
    // This version is known, and left to the pass of each line.
    Forget();
    words_->Fit();
    known_ = true;
    identity_ = identity;
    return;
  }
  // The spilled lines came in file order; the pass doubled what it grew.
  words_->SortSpilled();
  words_->Fit();
  known_ = true;
  servable_ = true;
  identity_ = identity;
}

bool KnowledgeIndex::NoteFor(std::string_view word, const IndexedLine& line,
                             std::vector<SpilledLine>& spilled) {
  const uint32_t number = words_->Add(word);
  if (number == WordTable::kNoWord) return false;
  words_with_lines_ += words_->HasLines(number) ? 0 : 1;
  words_->AddLine(number, line, spilled);
  return true;
}

bool KnowledgeIndex::Note(std::string_view text, uint64_t begin, uint64_t size,
                          std::vector<SpilledLine>& spilled) {
  // The key of the scan the line opens and the key after which answers go,
  // as the reply scan and the insertion of answers read them.
  const std::optional<std::string_view> marked = MarkedKeyOf(text);
  const std::string_view opens = marked && Holds(*marked) ? *marked : std::string_view();
  const std::string_view key = LineKey(text);
  const std::string_view takes = Holds(key) ? key : std::string_view();
  if (opens.empty() && takes.empty()) return true;
  if (size > IndexedLine::kLongest) return false;
  const auto line_size = static_cast<uint32_t>(size);
  if (opens == takes) return NoteFor(opens, {begin, line_size, true, true}, spilled);
  if (!opens.empty() && !NoteFor(opens, {begin, line_size, true, false}, spilled)) return false;
  return takes.empty() || NoteFor(takes, {begin, line_size, false, true}, spilled);
}

void KnowledgeIndex::Find(std::string_view word, std::vector<Opener>& openers,
                          std::vector<uint64_t>& places) const {
  openers.clear();
  places.clear();
  if (!servable_) return;
  const uint32_t number = words_->Find(word);
  if (number == WordTable::kNoWord) return;
  std::vector<IndexedLine> lines;
  words_->LinesOf(number, lines);
  for (const IndexedLine& line : lines) {
    const uint64_t end = line.begin + line.size;
    if (line.opens) openers.push_back({line.begin, end});
    if (line.takes_answers) places.push_back(end);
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
  through.reserve(inserted.places());
  uint64_t total = 0;
  for (const auto& [place, lines] : inserted) {
    for (std::string_view line : lines) total += line.size() + 1;
    through.emplace_back(place, total);
  }
  std::vector<SpilledLine> added;
  if (total > 0) {
    // A line that begins at a place comes after what went in there.
    auto shifted = [&](uint64_t begin) -> uint64_t {
      auto after = std::upper_bound(through.begin(), through.end(), begin,
                                    [](uint64_t offset, const auto& entry) { return offset < entry.first; });
      return after == through.begin() ? begin : begin + std::prev(after)->second;
    };
    words_->ShiftLines(shifted, added);
  }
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
  words_->MergeSpilled(added);
  identity_ = identity;
}

size_t KnowledgeIndex::MemoryBytes() const { return words_->MemoryBytes(); }

class DictionaryIndexSink final : public EntrySink {
 public:
  explicit DictionaryIndexSink(DictionaryIndex& index) : index_(index) {}
  void TakeEntries(std::span<const DictionaryEntry> entries) override {
    // Longer words are never asked of it.
    for (const DictionaryEntry& entry : entries) {
      if (entry.word.size() <= KnowledgeIndex::kLongestWord)
        roomy_ = index_.Set(entry.word, entry.kind) && roomy_;
    }
  }
  // Whether every entry found room.
  bool roomy() const { return roomy_; }

 private:
  DictionaryIndex& index_;
  bool roomy_ = true;
};

void DictionaryIndex::Forget() {
  KnowNothing();
  std::vector<std::pair<std::string, WordKind>>().swap(roomless_);
  words_->ForgetKinds();
  words_->DropUnused();
}

void DictionaryIndex::Build(DataFile& file, const FileIdentity& identity) {
  Forget();
  known_ = true;
  identity_ = identity;
  // Where the last line has no LF, this version is known, and left to the
  // lookup of each line.
  if (identity.size > 0 && file.EndsOpen()) return;
  words_->StartPass();
  DictionaryIndexSink sink(*this);
  const uint64_t size = ScanDictionary(file, sink);
  words_->Fit();
  if (file.Failed() || size != identity.size || !sink.roomy()) {
    Forget();
    return;
  }
  servable_ = true;
}

bool DictionaryIndex::Set(std::string_view word, WordKind kind) {
  const uint32_t number = words_->Add(word);
  if (number == WordTable::kNoWord) return false;
  words_->Name(number, kind);
  return true;
}

WordKind DictionaryIndex::KindOf(std::string_view word) const {
  if (const uint32_t number = words_->Find(word); number != WordTable::kNoWord) return words_->KindOf(number);
  for (const auto& [roomless, kind] : roomless_) {
    if (roomless == word) return kind;
  }
  return 0;
}

uint64_t DictionaryIndex::Take(std::span<const std::string_view> words, bool& all) {
  const std::string end = LearnedEntryLineOf({});  // what follows the word
  uint64_t bytes = 0;
  all = true;
  for (std::string_view word : words) {
    if (word.size() > KnowledgeIndex::kLongestWord) {
      all = false;
      continue;
    }
    std::string line(word);
    line += end;
    const DictionaryEntry entry = EntryOfLine(line);
    if (!entry.word.empty() && !Set(entry.word, entry.kind)) roomless_.emplace_back(entry.word, entry.kind);
    bytes += line.size() + 1;
  }
  return bytes;
}

void DictionaryIndex::NoteEntries(std::span<const std::string_view> words) {
  // A word too long is never asked of it, and FollowAppend forgets all.
  bool all = true;
  Take(words, all);
}

void DictionaryIndex::FollowAppend(std::span<const std::string_view> words, const FileIdentity& identity) {
  if (!servable_) {
    Forget();
    return;
  }
  bool all = true;
  const uint64_t bytes = Take(words, all);
  if (!all || !roomless_.empty() || identity_.size + bytes != identity.size) {
    Forget();
    return;
  }
  identity_ = identity;
}

size_t DictionaryIndex::MemoryBytes() const { return words_->MemoryBytes(); }

}  // namespace zuvok
