// What the data files hold, read without a change.
#include "store/inventory.h"

#include <algorithm>

#include "common/console.h"
#include "store/dictionary.h"
#include "store/file_set.h"
#include "store/word_tally.h"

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

void CountKinds(WordTallies& tallies, DataFilesCount& count) {
  for (size_t i = 0; i < tallies.size(); ++i) {
    const Tally& tally = tallies.TallyAt(i);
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

void FindMostAnswered(WordTallies& tallies, DataFilesCount& count) {
  // The most answered first, then in the byte order of the words.
  auto before = [&](size_t a, size_t b) {
    const uint64_t answers_a = tallies.TallyAt(a).answers, answers_b = tallies.TallyAt(b).answers;
    return answers_a != answers_b ? answers_a > answers_b : tallies.Word(a) < tallies.Word(b);
  };
  std::vector<size_t> most;  // kept sorted, at most kMostAnsweredWords
  for (size_t i = 0; i < tallies.size(); ++i) {
    if (tallies.TallyAt(i).answers == 0) continue;
    if (most.size() == kMostAnsweredWords && !before(i, most.back())) continue;
    most.insert(std::upper_bound(most.begin(), most.end(), i, before), i);
    if (most.size() > kMostAnsweredWords) most.pop_back();
  }
  for (size_t i : most)
    count.most_answered.push_back({std::string(tallies.Word(i)), tallies.TallyAt(i).answers});
}

}  // namespace

bool CountDataFiles(DataFilesCount& count) {
  count = {};
  WordTallies tallies;
  DictionaryFile.OpenForReading();
  // A dictionary line is rarely shorter than a short word, ':', a kind and LF.
  tallies.Reserve(DictionaryFile.OpenedSize() / 16);
  do {
    const DictionaryEntry entry = EntryOfLine(DictionaryFile.ReadLine().text);
    if (!entry.word.empty()) tallies.TakeEntry(entry.word, entry.kind);
  } while (!DictionaryFile.AtEnd());
  count.dictionary_bytes = DictionaryFile.ReadOffset();
  const bool dictionary_read = ReadWhole(DictionaryFile);
  DictionaryFile.Shut();
  if (!dictionary_read) return false;

  Tally* block = nullptr;  // the tally of the word whose key line is above
  // Lines without a '*' (or a CR) are passed over and only counted: none of
  // them is a key line.
  PassedLines passed{'-'};
  KnowledgeFile.OpenForReading();
  do {
    const uint64_t answers_before = passed.starting;
    const Line& line = KnowledgeFile.ReadLine("*", &passed);
    count.answer_lines += passed.starting - answers_before;
    if (block) block->answers += passed.starting - answers_before;
    std::string_view word;
    switch (RoleOf(line.text, word)) {
      case LineRole::kAnswer:
        ++count.answer_lines;
        if (block) ++block->answers;
        break;
      case LineRole::kKey:
        ++count.key_lines;
        block = word.empty() ? nullptr : &tallies.Of(word);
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
