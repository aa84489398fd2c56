// What the data files hold, read without a change.
#include "store/inventory.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/console.h"
#include "store/dictionary_scan.h"
#include "store/file_set.h"
#include "store/keys.h"
#include "store/word_map.h"

namespace zuvok {
namespace {

// Whether file, which was read up to its end, was opened and read without
// an error; reports the error when not.
bool ReadWhole(const DataFile& file) {
  if (file.mode() == DataFile::Mode::kReading && !file.Failed()) return true;
  ReportProblem(file.name(), ErrorText(file.error()));
  return false;
}

// What is counted for one word: its answers, and its kind group when the
// dictionary names it.
struct Tally {
  uint64_t answers = 0;
  std::optional<KindGroup> group;
};

// The words of the data files with their tallies. The map holds views of
// the words, whose bytes are copied here in blocks that never move. The key
// lines of a knowledge file mostly come in the order of its dictionary, so
// a lookup first tries the word after the one found last, which costs no
// hash and no miss of the cache: it makes --stats three times as fast.
class WordTallies {
 public:
  Tally& Of(std::string_view word) {
    if (next_ < map_.size() && map_.WordAt(next_) == word) return map_.ValueAt(next_++);
    size_t number = map_.NumberOf(word);
    if (number == WordMap<Tally>::kNone) number = map_.Insert(Keep(word));
    next_ = number + 1;
    return map_.ValueAt(number);
  }
  void Reserve(size_t words) { map_.Reserve(words); }
  const WordMap<Tally>& map() const { return map_; }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  std::string_view Keep(std::string_view word) {
    if (word.size() > kBlock - used_) {
      blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, word.size())));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, word.data(), word.size());
    used_ += word.size();
    return {at, word.size()};
  }

  WordMap<Tally> map_;
  size_t next_ = 0;  // the number of the word after the one found last
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlock;  // of the last block
};

// Counts the knowledge file's key lines and answer lines, and the answers
// of each word, line by line.
void CountKnowledge(DataFile& file, WordTallies& tallies, DataFilesCount& count) {
  Tally* block = nullptr;  // the tally of the word whose block the lines are in
  do {
    const Line& line = file.ReadLine();
    if (IsAnswerLine(line.text)) {
      ++count.answer_lines;
      if (block) ++block->answers;
    } else if (const std::optional<std::string_view> word = KeyLineWord(line.text)) {
      ++count.key_lines;
      block = word->empty() ? nullptr : &tallies.Of(*word);
    }
  } while (!file.AtEnd());
}

void CountWords(const WordTallies& tallies, DataFilesCount& count) {
  // The most answered first, then in the byte order of the words.
  auto before = [](const WordAnswerCount& a, const WordAnswerCount& b) {
    return a.answers != b.answers ? a.answers > b.answers : a.word < b.word;
  };
  std::vector<WordAnswerCount>& most = count.most_answered;  // kept sorted
  for (const auto& [word, tally] : tallies.map()) {
    if (tally.group) {
      switch (*tally.group) {
        case KindGroup::kNew:
          ++count.new_words;
          break;
        case KindGroup::kAnswered:
          ++count.answered_words;
          break;
        case KindGroup::kIgnored:
          ++count.ignored_words;
          break;
      }
    }
    if (tally.answers == 0) continue;
    if (most.size() == kMostAnsweredWords &&
        (tally.answers < most.back().answers ||
         (tally.answers == most.back().answers && word >= most.back().word))) {
      continue;
    }
    WordAnswerCount entry{std::string(word), tally.answers};
    most.insert(std::upper_bound(most.begin(), most.end(), entry, before), std::move(entry));
    if (most.size() > kMostAnsweredWords) most.pop_back();
  }
}

}  // namespace

bool CountDataFiles(DataFilesCount& count) {
  count = {};
  WordTallies tallies;
  DictionaryFile.OpenForReading();
  // A dictionary line is rarely shorter than a short word, ':', a kind and
  // LF.
  tallies.Reserve(DictionaryFile.OpenedSize() / 12);
  const DictionaryFilter every_line;
  ScanDictionary(DictionaryFile, every_line, [&](const Line&, const DictionaryEntry& entry) {
    if (!entry.word.empty()) tallies.Of(entry.word).group = GroupOf(entry.kind);
    return true;
  });
  count.dictionary_bytes = DictionaryFile.ReadOffset();
  const bool dictionary_read = ReadWhole(DictionaryFile);
  DictionaryFile.Shut();
  if (!dictionary_read) return false;

  KnowledgeFile.OpenForReading();
  CountKnowledge(KnowledgeFile, tallies, count);
  count.knowledge_bytes = KnowledgeFile.ReadOffset();
  const bool knowledge_read = ReadWhole(KnowledgeFile);
  KnowledgeFile.Shut();
  if (!knowledge_read) return false;

  CountWords(tallies, count);
  return true;
}

std::optional<WordKind> DictionaryKindOf(std::string_view word, bool& read) {
  // Only a line that holds the word and ':' can name it.
  const DictionaryFilter filter = MayBeNamed(word) ? DictionaryFilter({&word, 1}) : DictionaryFilter();
  std::optional<WordKind> kind;
  DictionaryFile.OpenForReading();
  ScanDictionary(DictionaryFile, filter, [&](const Line&, const DictionaryEntry& entry) {
    if (!entry.word.empty() && entry.word == word) kind = entry.kind;
    return true;
  });
  read = ReadWhole(DictionaryFile);
  DictionaryFile.Shut();
  return read ? kind : std::nullopt;
}

bool ReadAnswersOf(std::string_view word, const std::function<void(std::string_view)>& take) {
  const bool findable = MayBeNamed(word);
  bool in_block = false;  // below a key line naming the word
  KnowledgeFile.OpenForReading();
  do {
    // Outside the word's blocks, only a line that holds the word matters.
    const Line& line = KnowledgeFile.ReadLine(in_block || !findable ? std::string_view() : word);
    if (IsAnswerLine(line.text)) {
      if (in_block) take(line.text.substr(1));
    } else if (const std::optional<std::string_view> named = KeyLineWord(line.text)) {
      in_block = findable && *named == word;
    }
  } while (!KnowledgeFile.AtEnd());
  const bool read = ReadWhole(KnowledgeFile);
  KnowledgeFile.Shut();
  return read;
}

}  // namespace zuvok
