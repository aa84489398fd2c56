// The word dictionary, "dicdt.dat": one "word:kind" line per learned word.
#include "store/knowledge/dictionary.h"

#include <algorithm>
#include <vector>

#include "common/console.h"
#include "common/debug_flags.h"
#include "store/durable/file_set.h"
#include "store/knowledge/dictionary_scan.h"
#include "store/knowledge/keys.h"

namespace zuvok {

DictionaryEntry TakeDictionaryEntry(std::string_view line) { return TraceDictionaryEntry(EntryOfLine(line)); }

DictionaryEntry TraceDictionaryEntry(const DictionaryEntry& entry) {
  if (DebugEnabled) {
    WriteOutLine("Slovo : " + std::string(entry.word) + ". Druh : " + std::to_string(entry.kind));
  }
  return entry;
}

WordLookup LookupWordKind(std::string_view word, bool until_open_end) {
  DictionaryFile.OpenForReading();
  // Tracing shows every line.
  const DictionaryFilter filter = DebugEnabled ? DictionaryFilter() : DictionaryFilter({&word, 1});
  WordLookup found;
  found.read = DictionaryFile.mode() == DataFile::Mode::kReading;
  DictionaryEntry entry;
  const Line& last =
      ScanDictionary(DictionaryFile, filter, [&](const Line& line, const DictionaryEntry& read) {
        if (until_open_end && !line.terminated) return;  // the last line
        entry = TraceDictionaryEntry(read);
        if (entry.word == word) found.kind = entry.kind;
      });
  found.last_word = entry.word;
  found.last_kind = entry.kind;
  found.ends_open = !last.terminated;
  if (found.ends_open) found.open_line = last.text;
  ReportFailure(DictionaryFile);
  DictionaryFile.Shut();
  return found;
}

WordsLookup LookupWordKinds(std::span<const std::string_view> words) {
  WordsLookup found;
  found.kinds.reserve(words.size());
  for (std::string_view word : words) found.kinds.emplace(word, 0);
  // The words once each; more than a few are ruled out by the map.
  std::vector<std::string_view> distinct;
  for (const auto& [word, kind] : found.kinds) distinct.push_back(word);
  const DictionaryFilter filter(distinct);
  DictionaryFile.OpenForReading();
  found.read = DictionaryFile.mode() == DataFile::Mode::kReading;
  const Line& last = ScanDictionary(DictionaryFile, filter, [&](const Line&, const DictionaryEntry& entry) {
    if (auto named = found.kinds.find(entry.word); named != found.kinds.end()) named->second = entry.kind;
  });
  if (!last.terminated) found.open_line = last.text;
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
  const std::string end = LearnedEntryLineOf({}) + '\n';  // what follows the word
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
