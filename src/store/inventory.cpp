// What the data files hold, read without a change.
#include "store/inventory.h"

#include <algorithm>
#include <unordered_map>

#include "common/console.h"
#include "store/dictionary.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

enum class LineRole { kAnswer, kKey, kOther };

// The role of a knowledge line; for a key line, word is the word it names
// (empty for none).
LineRole RoleOf(std::string_view text, std::string_view& word) {
  if (text.starts_with('-')) return LineRole::kAnswer;
  const size_t star = text.find('*');
  if (star == std::string_view::npos) return LineRole::kOther;
  const std::string_view rest = text.substr(star + 1);
  const size_t colon = rest.find(':');
  word = colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon);
  return LineRole::kKey;
}

// Whether file, which was read up to its end, was opened and read without
// an error; reports the error when not.
bool ReadWhole(const DataFile& file) {
  if (file.mode() == DataFile::Mode::kReading && !file.Failed()) return true;
  ReportProblem(file.name(), ErrorText(file.error()));
  return false;
}

// A word can be named by a line only if it is not empty and holds none of
// the bytes that end a line or a key.
bool MayBeNamed(std::string_view word) { return !word.empty() && word.find_first_of("\r\n:") == word.npos; }

struct Tally {
  bool in_dictionary = false;
  WordKind kind = 0;
  uint64_t answers = 0;
};

struct WordHash {
  using is_transparent = void;
  size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
};

using Tallies = std::unordered_map<std::string, Tally, WordHash, std::equal_to<>>;

Tally& TallyOf(Tallies& tallies, std::string_view word) {
  auto found = tallies.find(word);
  if (found != tallies.end()) return found->second;
  return tallies.emplace(std::string(word), Tally{}).first->second;
}

void CountKinds(const Tallies& tallies, DataFilesCount& count) {
  for (const auto& [word, tally] : tallies) {
    if (!tally.in_dictionary) continue;
    if (tally.kind < kFirstAnswerableKind) {
      ++count.new_words;
    } else if (tally.kind < kFirstIgnoredKind) {
      ++count.answered_words;
    } else {
      ++count.ignored_words;
    }
  }
}

void FindMostAnswered(const Tallies& tallies, DataFilesCount& count) {
  std::vector<const Tallies::value_type*> answered;
  for (const auto& entry : tallies) {
    if (entry.second.answers > 0) answered.push_back(&entry);
  }
  const size_t shown = std::min(answered.size(), kMostAnsweredWords);
  std::partial_sort(answered.begin(), answered.begin() + shown, answered.end(), [](auto* a, auto* b) {
    return a->second.answers != b->second.answers ? a->second.answers > b->second.answers
                                                  : a->first < b->first;
  });
  for (size_t i = 0; i < shown; ++i)
    count.most_answered.push_back({answered[i]->first, answered[i]->second.answers});
}

}  // namespace

bool CountDataFiles(DataFilesCount& count) {
  count = {};
  Tallies tallies;
  DictionaryFile.OpenForReading();
  do {
    const DictionaryEntry entry = EntryOfLine(DictionaryFile.ReadLine().text);
    if (entry.word.empty()) continue;
    Tally& tally = TallyOf(tallies, entry.word);
    tally.in_dictionary = true;
    tally.kind = entry.kind;  // the last line naming the word decides
  } while (!DictionaryFile.AtEnd());
  count.dictionary_bytes = DictionaryFile.ReadOffset();
  const bool dictionary_read = ReadWhole(DictionaryFile);
  DictionaryFile.Shut();
  if (!dictionary_read) return false;

  Tally* block = nullptr;  // the tally of the word whose key line is above
  KnowledgeFile.OpenForReading();
  do {
    const Line& line = KnowledgeFile.ReadLine();
    std::string_view word;
    switch (RoleOf(line.text, word)) {
      case LineRole::kAnswer:
        ++count.answer_lines;
        if (block) ++block->answers;
        break;
      case LineRole::kKey:
        ++count.key_lines;
        block = word.empty() ? nullptr : &TallyOf(tallies, word);
        break;
      case LineRole::kOther:
        break;
    }
  } while (!KnowledgeFile.AtEnd());
  count.knowledge_bytes = KnowledgeFile.ReadOffset();
  const bool knowledge_read = ReadWhole(KnowledgeFile);
  KnowledgeFile.Shut();
  if (!knowledge_read) return false;

  CountKinds(tallies, count);
  FindMostAnswered(tallies, count);
  return true;
}

std::optional<WordKind> DictionaryKindOf(std::string_view word, bool& read) {
  // Only a line that holds the word and ':' can name it.
  const std::string needle = MayBeNamed(word) ? std::string(word) + ':' : std::string();
  std::optional<WordKind> kind;
  DictionaryFile.OpenForReading();
  do {
    const DictionaryEntry entry = EntryOfLine(DictionaryFile.ReadLine(needle).text);
    if (!entry.word.empty() && entry.word == word) kind = entry.kind;
  } while (!DictionaryFile.AtEnd());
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
    std::string_view named;
    switch (RoleOf(line.text, named)) {
      case LineRole::kAnswer:
        if (in_block) take(line.text.substr(1));
        break;
      case LineRole::kKey:
        in_block = findable && named == word;
        break;
      case LineRole::kOther:
        break;
    }
  } while (!KnowledgeFile.AtEnd());
  const bool read = ReadWhole(KnowledgeFile);
  KnowledgeFile.Shut();
  return read;
}

}  // namespace zuvok
