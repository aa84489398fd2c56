// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#include "store/dictionary.h"

#include <algorithm>
#include <vector>

#include "common/console.h"
#include "common/debug_flags.h"
#include "store/file_set.h"
#include "store/keys.h"

namespace zuvok {

DictionaryEntry EntryOfLine(std::string_view line) {
  std::string_view word = TextBeforeColon(line);
  return {word, ParseWordKind(line.substr(std::min(word.size() + 1, line.size())))};
}

DictionaryEntry TakeDictionaryEntry(std::string_view line) {
  DictionaryEntry entry = EntryOfLine(line);
  if (DebugEnabled) {
    WriteOutLine("Slovo : " + std::string(entry.word) + ". Druh : " + std::to_string(entry.kind));
  }
  return entry;
}

WordLookup LookupWordKind(std::string_view word, bool until_open_end) {
  DictionaryFile.OpenForReading();
  // A line names the word only if it begins with the word and ':'; tracing
  // shows every line.
  std::string needle;
  if (!DebugEnabled) {
    needle.reserve(word.size() + 1);
    needle.append(word).append(":");
  }
  WordLookup found;
  found.read = DictionaryFile.mode() == DataFile::Mode::kReading;
  DictionaryEntry entry;
  const Line* line = nullptr;
  do {
    line = &DictionaryFile.ReadLine(needle);
    if (until_open_end && !line->terminated) break;
    entry = TakeDictionaryEntry(line->text);
    if (entry.word == word) found.kind = entry.kind;
  } while (!DictionaryFile.AtEnd());
  found.last_word = entry.word;
  found.last_kind = entry.kind;
  found.ends_open = !line->terminated;
  if (found.ends_open) found.open_line = line->text;
  ReportFailure(DictionaryFile);
  DictionaryFile.Shut();
  return found;
}

WordsLookup LookupWordKinds(std::span<const std::string_view> words) {
  WordsLookup found;
  found.kinds.reserve(words.size());
  for (std::string_view word : words) found.kinds.emplace(word, 0);
  // A line names a word only if it begins with the word and ':'. A few
  // words are searched for as such (a long one without the ':', which
  // would cost a copy); more would cost a search each, so then every line
  // is looked at, its word ruled out by the map.
  constexpr size_t kLongestCopied = 256;
  std::vector<std::string> needles;
  std::vector<std::string_view> needle_views;
  if (found.kinds.size() <= LineReader::kMostNeedles) {
    needles.reserve(found.kinds.size());
    for (const auto& [word, kind] : found.kinds) {
      needle_views.push_back(word.size() > kLongestCopied ? word : needles.emplace_back(word).append(":"));
    }
  }
  DictionaryFile.OpenForReading();
  found.read = DictionaryFile.mode() == DataFile::Mode::kReading;
  const Line* line = nullptr;
  do {
    line = &DictionaryFile.ReadLine(needle_views);
    std::string_view word = TextBeforeColon(line->text);
    if (auto named = found.kinds.find(word); named != found.kinds.end()) {
      named->second = EntryOfLine(line->text).kind;
    }
  } while (!DictionaryFile.AtEnd());
  if (!line->terminated) found.open_line = line->text;
  ReportFailure(DictionaryFile);
  DictionaryFile.Shut();
  return found;
}

bool ReserveRoomForWords(std::span<const std::string_view> words) {
  if (words.empty()) return true;
  uint64_t size = 0;
  for (std::string_view word : words) size += word.size() + 3;  // ':', the kind and the LF
  DictionaryFile.OpenForAppend();
  const bool room = DictionaryFile.mode() != DataFile::Mode::kWriting || DictionaryFile.Reserve(size);
  DictionaryFile.Shut();
  if (!room) ReportFailure(DictionaryFile);
  return room;
}

bool AddWords(const WriteLock& lock, std::span<const std::string_view> words) {
  DictionaryFile.OpenForAppend();
  const std::string end = ':' + std::to_string(kLearnedKind) + '\n';
  for (std::string_view word : words) {
    // Whole entries only in each write: a kill between two leaves the
    // entries before it, never a cut one that the next append would run on.
    DictionaryFile.PutWhole(word, end);
  }
  DictionaryFile.Sync();
  const bool stored = DictionaryFile.Shut();
  ReportFailure(DictionaryFile);
  // The store that these entries end is whole; after a failure its record
  // stays for the next writer's recovery.
  if (stored) EndRecord(lock);
  return stored;
}

}  // namespace zuvok
