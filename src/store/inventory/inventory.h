// What the data files hold, read without a change: the counts that --stats
// shows and the answers of one word that --show lists.
//
// The dictionary's words are the words its lines name (EntryOfLine), each
// of the kind that the last line naming it gives. In the knowledge file,
// answer lines (IsAnswerLine) belong to the key line above them
// (KeyLineWord); every other line is neither. For the files as the program
// writes them, these are its blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/knowledge/word_kind.h"

namespace zuvok {

struct WordAnswerCount {
  std::string word;
  uint64_t answers = 0;
};

struct DataFilesCount {
  uint64_t dictionary_bytes = 0;
  uint64_t knowledge_bytes = 0;
  // The dictionary's words by the kind of each.
  uint64_t new_words = 0;
  uint64_t answered_words = 0;
  uint64_t ignored_words = 0;
  uint64_t key_lines = 0;
  uint64_t answer_lines = 0;
  // The words whose key lines have the most answer lines, all key lines of
  // a word together: the most first, equal counts in byte order of the
  // words; none without an answer.
  std::vector<WordAnswerCount> most_answered;
};

// How many words most_answered lists at most.
inline constexpr size_t kMostAnsweredWords = 10;

// The size of each read of the knowledge file that CountDataFiles makes:
// small enough that the bytes the kernel has just copied are still in the
// processor's cache when they are counted.
inline constexpr size_t kCountReadSize = 256 * 1024;

// Reads DictionaryFile and then KnowledgeFile once each, from the first
// byte to the last, and counts what they hold. Memory grows with the
// number of different words, not with the files. Returns false, after a
// report on standard error, when a file could not be read whole. The
// caller holds a lock of the data files (TakeReadLock or TakeWriteLock).
bool CountDataFiles(DataFilesCount& count);

// The kind that the dictionary gives word, or nullopt when no line names
// it; read from DictionaryFile once. A file that could not be read whole is
// reported on standard error and gives nullopt with read set to false.
std::optional<WordKind> DictionaryKindOf(std::string_view word, bool& read);

// Calls take with the text of each answer line that belongs to a key line
// naming word, without its '-', in the order of the file: within a block,
// the newest first. Reads KnowledgeFile once and returns whether it was
// read whole (a failure is reported on standard error).
bool ReadAnswersOf(std::string_view word, const std::function<void(std::string_view)>& take);

}  // namespace zuvok
