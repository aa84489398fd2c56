// Where the knowledge file's lines that matter to a word stand, kept by the
// process between lines for the file it last read or wrote.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/files/data_file.h"
#include "store/knowledge/scan_from_openers.h"
#include "store/knowledge/word_kind.h"

namespace zuvok {

// For each word that can be asked of it, the lines of one version of the
// knowledge file that open its reply scan (those whose first '*' starts a
// key equal to the word) and those after which its answers go (those whose
// key, as LineKey gives it, is the word); the offsets are those of that
// version. Built in one pass of the line reader; kept current after a
// rewrite by the places of what the rewrite inserted and appended, without
// reading the file again. Words that begin with '-' are not asked of it
// (answer lines are their own keys, and the pass passes over them), nor is
// a file with a CR or whose last line has no LF: the rewrite changes such
// lines, and the index serves no file where it cannot follow the change.
//
// Memory: 16 bytes a line that opens a scan or takes answers (in a file of
// Zuvok's own, one a word), 8 bytes a word and its bytes in one arena, and
// a table of 4-byte slots at most half full.
class KnowledgeIndex {
 public:
  // Whether the index holds the version identity, servable or not.
  bool Knows(const FileIdentity& identity) const { return known_ && identity_ == identity; }
  // Whether it holds that version and can answer for it.
  bool Serves(const FileIdentity& identity) const { return Knows(identity) && servable_; }
  // Whether word can be asked of it: a word of up to kLongestWord bytes
  // that does not begin with '-' and holds no blank.
  static constexpr size_t kLongestWord = 1024;
  static bool Holds(std::string_view word);

  // A fresh pass over file, open for reading and at its start, which is
  // rewound afterwards; identity is the version that was opened. A read
  // error leaves the index knowing nothing.
  void Build(DataFile& file, const FileIdentity& identity);
  // Knows nothing any more.
  void Forget();

  // The lines of word that open its scan, in file order, and the ends of
  // those after which its answers go.
  void Find(std::string_view word, std::vector<Opener>& openers, std::vector<uint64_t>& places) const;
  // The end of the version's last line: its size.
  uint64_t size() const { return identity_.size; }

  // After a rewrite of the version served: the inserted lines went in
  // after the places they stand by, and the appended lines after all. The
  // version that came out is identity; where its size is not what those
  // changes make, the index knows nothing.
  void FollowRewrite(const InsertedLines& inserted, std::span<const std::string_view> appended,
                     const FileIdentity& identity);

  // Bytes the index holds, for the benchmarks and the manual's figure.
  size_t MemoryBytes() const;

 private:
  // One line that matters to a word: [begin, begin + size) with its LF.
  struct Record {
    uint64_t begin = 0;
    uint32_t size_and_roles = 0;
    uint32_t word = 0;
  };
  static constexpr uint32_t kOpens = 1u << 31;
  static constexpr uint32_t kTakesAnswers = 1u << 30;
  static constexpr uint32_t kSizeMask = kTakesAnswers - 1;
  struct WordText {
    uint32_t at = 0;
    uint32_t size = 0;
  };

  // Records what line, at begin, means to the index into added; false for a
  // line too long to record.
  bool Note(std::string_view text, uint64_t begin, uint64_t size, std::vector<Record>& added);
  uint32_t WordNumber(std::string_view word);
  int64_t FindWord(std::string_view word) const;
  std::string_view TextOf(uint32_t word) const {
    return {arena_.data() + words_[word].at, words_[word].size};
  }
  void Grow();

  bool known_ = false;
  bool servable_ = false;
  FileIdentity identity_;
  std::vector<Record> records_;  // by word, then by offset
  std::string arena_;
  std::vector<WordText> words_;
  std::vector<uint32_t> slots_;  // word number + 1, or 0 for none
};

// The kind of each word that one version of the dictionary names (of the
// last line naming it), kept beside the knowledge file's index: a line's
// kinds without a read of the dictionary. Built by the dictionary scan;
// kept current by the entries appended; it serves no dictionary whose last
// line has no LF, which the first entry appended would continue.
// Memory: 12 bytes a word and its bytes in one arena, and a table of 4-byte
// slots at most half full.
class DictionaryIndex {
 public:
  bool Knows(const FileIdentity& identity) const { return known_ && identity_ == identity; }
  bool Serves(const FileIdentity& identity) const { return Knows(identity) && servable_; }

  // A fresh scan of file, open for reading at its start; identity is the
  // version that was opened. A read error leaves it knowing nothing.
  void Build(DataFile& file, const FileIdentity& identity);
  void Forget();

  // The kind of word, of up to KnowledgeIndex::kLongestWord bytes: of the
  // last line that names it, or 0.
  WordKind KindOf(std::string_view word) const;

  // Takes the entries "word:1" of words as if appended, ahead of the file:
  // a later line's kinds see them before they are stored; FollowAppend (or
  // Forget, when the store fails) must follow.
  void NoteEntries(std::span<const std::string_view> words);

  // After the entries "word:1" of words were appended to the version
  // served; identity is the version that came out, whose size must be what
  // they make, or the index knows nothing (as after a word too long).
  void FollowAppend(std::span<const std::string_view> words, const FileIdentity& identity);

  size_t MemoryBytes() const;
  // The distinct words it holds.
  size_t Words() const { return words_.size(); }

 private:
  struct Word {
    uint32_t at = 0;
    uint32_t size = 0;
    WordKind kind = 0;
  };
  friend class DictionaryIndexSink;
  void Set(std::string_view word, WordKind kind);
  int64_t Find(std::string_view word) const;
  std::string_view TextOf(uint32_t number) const {
    return {arena_.data() + words_[number].at, words_[number].size};
  }
  void Grow();

  bool known_ = false;
  bool servable_ = false;
  FileIdentity identity_;
  std::string arena_;
  std::vector<Word> words_;
  std::vector<uint32_t> slots_;
};

// What a conversation keeps of its data files from line to line.
struct FileIndexes {
  KnowledgeIndex knowledge;
  DictionaryIndex dictionary;
};

}  // namespace zuvok
