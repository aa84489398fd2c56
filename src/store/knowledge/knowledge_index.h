// Where the knowledge file's lines that matter to a word stand, kept by the
// process between lines for the file it last read or wrote.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/files/data_file.h"
#include "store/knowledge/scan_from_openers.h"
#include "store/knowledge/word_kind.h"
#include "store/knowledge/word_table.h"

namespace zuvok {

// What each of the two indexes keeps beside its part of the word table:
// the version of its file that it knows, and whether it serves it.
class IndexOfVersion {
 public:
  IndexOfVersion(const IndexOfVersion&) = delete;
  IndexOfVersion& operator=(const IndexOfVersion&) = delete;

  // Whether the index holds the version identity, servable or not.
  bool Knows(const FileIdentity& identity) const { return known_ && identity_ == identity; }
  // Whether it holds that version and can answer for it.
  bool Serves(const FileIdentity& identity) const { return Knows(identity) && servable_; }

 protected:
  // With a word table of its own, or with one it shares.
  IndexOfVersion();
  explicit IndexOfVersion(WordTable& words) : words_(&words) {}
  ~IndexOfVersion();
  void KnowNothing() {
    known_ = false;
    servable_ = false;
    identity_ = {};
  }

  std::unique_ptr<WordTable> own_;
  WordTable* words_;
  bool known_ = false;
  bool servable_ = false;
  FileIdentity identity_;
};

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
// Its words are those of a word table, which a conversation's two indexes
// share (FileIndexes); one made alone has a table of its own. A word's one
// line (in a file of Zuvok's own, its key line) stands in the word's entry;
// the lines of a word with several, 16 bytes each, in a list beside.
class KnowledgeIndex : public IndexOfVersion {
 public:
  KnowledgeIndex() = default;
  explicit KnowledgeIndex(WordTable& words) : IndexOfVersion(words) {}
  // Whether word can be asked of it: a word of up to kLongestWord bytes
  // that does not begin with '-' and holds no blank.
  static constexpr size_t kLongestWord = 1024;
  static bool Holds(std::string_view word);

  // A fresh pass over file, open for reading and at its start, which is
  // rewound afterwards; identity is the version that was opened. A read
  // error leaves the index knowing nothing.
  void Build(DataFile& file, const FileIdentity& identity);
  // Knows nothing any more; the dictionary's index keeps what it knows.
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

  // Bytes of what it holds, for the benchmarks and the manual's figure: its
  // word table's (which FileIndexes::MemoryBytes counts once for both).
  size_t MemoryBytes() const;
  // The words it has lines of.
  size_t Words() const { return words_with_lines_; }

 private:
  // Records what line, at begin, means to the index, its lines that do not
  // stand in an entry into spilled; false for a line too long to record or
  // a word that the table has no room for.
  bool Note(std::string_view text, uint64_t begin, uint64_t size, std::vector<SpilledLine>& spilled);
  bool NoteFor(std::string_view word, const IndexedLine& line, std::vector<SpilledLine>& spilled);
  void ForgetLines();

  size_t words_with_lines_ = 0;
};

// The kind of each word that one version of the dictionary names (of the
// last line naming it), kept beside the knowledge file's index: a line's
// kinds without a read of the dictionary. Built by the dictionary scan;
// kept current by the entries appended; it serves no dictionary whose last
// line has no LF, which the first entry appended would continue. Its words
// are those of the word table it shares with the knowledge file's index.
class DictionaryIndex : public IndexOfVersion {
 public:
  DictionaryIndex() = default;
  explicit DictionaryIndex(WordTable& words) : IndexOfVersion(words) {}

  // A fresh scan of file, open for reading at its start; identity is the
  // version that was opened. A read error leaves it knowing nothing.
  void Build(DataFile& file, const FileIdentity& identity);
  // Knows nothing any more; the knowledge file's index keeps what it knows.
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

  // Bytes of what it holds: its word table's, as KnowledgeIndex's.
  size_t MemoryBytes() const;
  // The distinct words it holds.
  size_t Words() const { return words_->NamedWords(); }

 private:
  friend class DictionaryIndexSink;
  // False where the table has no room for word.
  bool Set(std::string_view word, WordKind kind);
  // Takes the entries of words as if appended, but for a word too long,
  // which clears all; the bytes they add to the file.
  uint64_t Take(std::span<const std::string_view> words, bool& all);

  // The entries noted that found no room in the table, which FollowAppend
  // forgets with the rest.
  std::vector<std::pair<std::string, WordKind>> roomless_;
};

// What a conversation keeps of its data files from line to line.
// Their words are in one table; each index is built, kept and forgotten
// on its own.
struct FileIndexes {
 private:
  WordTable words_;

 public:
  KnowledgeIndex knowledge{words_};
  DictionaryIndex dictionary{words_};

  // Bytes the two hold together: about 30 a distinct word (its bytes, a
  // 16-byte entry, and its share of the slots, which are at most three in
  // four taken), and 16 bytes more a line of a word with several.
  size_t MemoryBytes() const { return words_.MemoryBytes(); }
  // The words of either.
  size_t Words() const { return words_.size(); }
};

}  // namespace zuvok
