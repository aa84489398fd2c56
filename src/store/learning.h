// Storing what users say: the dictionary entries of new words, their blocks
// in the knowledge file, and each line stored under its answerable words.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_file.h"
#include "store/word_kind.h"

namespace zuvok {

// The kind the program gives every word it learns.
inline constexpr WordKind kLearnedKind = 1;

// Whether a line's learning is stored, or only followed: a conversation
// that does not learn gives the replies that a learning one gives, and no
// data file is written, created or opened for writing.
enum class LearningMode { kStore, kReadOnly };

// What one input line teaches, gathered word by word and stored at the end
// in one go: one rewrite of the knowledge file (or one append when the line
// only adds blocks), then one append to the dictionary. Each word sees the
// words before it as if each had been stored at once: the same kinds, the
// same replies and the same places for its answer. A kill or a failed write
// leaves the line stored whole or not at all (at worst its blocks without
// their dictionary entries). The caller holds the DirectoryLock throughout.
class LineLearning {
 public:
  explicit LineLearning(std::string_view sentence, LearningMode mode = LearningMode::kStore);

  // The kind of word: the dictionary's, after the entries of this line's
  // new words so far. With tracing on, each dictionary line is traced.
  WordKind LookupWordKind(std::string_view word);

  // A new word's entry "word:1" for the dictionary; dropped where the
  // dictionary is missing.
  void AddWord(std::string_view word);

  // A new word's block at the end of the knowledge file: the key line
  // "*word:" and the sentence as its first answer; dropped where the
  // knowledge file is missing.
  void AppendKnowledgeBlock(std::string_view word);

  // An answerable word: prints a reply for it (the reply scan) and then
  // inserts the sentence after every line whose key is the word (the
  // insertion of answers), in one read of the knowledge file. With tracing
  // on, prints "Do knowledge base som napisal <sentence> ku <word>" for each
  // insertion, after the replies. last tells that no answerable word
  // follows in the line: this read then also writes the rewritten copy.
  void AnswerWord(std::string_view word, bool last);

  // Puts this line's changes in the files: the knowledge file first, then
  // the dictionary. A failure is reported on standard error. In the
  // read-only mode nothing is written, and nothing is reported: the line
  // was never to be stored.
  void Store();

 private:
  // A block added by this line: its key line, then answers answer lines.
  struct Block {
    std::string_view word;
    uint32_t answers = 1;
  };

  void PrepareKnowledge();
  void PutBlocks(DataFile& file) const;
  std::string KeyLine(size_t block) const;
  void TraceInsertions(std::string_view word, size_t count) const;

  std::string_view sentence_;
  const LearningMode mode_;
  std::string answer_;  // the answer line that this line stores: "-sentence"

  bool dictionary_probed_ = false;
  bool dictionary_takes_entries_ = false;
  std::vector<std::string_view> new_words_;  // their dictionary entries
  bool dictionary_ends_open_ = false;        // empty, or its last line has no LF
  std::string dictionary_tail_;              // a last line without LF that they continue

  bool knowledge_prepared_ = false;
  bool readable_ = false;      // KnowledgeFile is open for reading
  bool writable_ = false;      // and may be changed
  int write_error_ = 0;        // why not
  bool ends_open_ = false;     // its last line has no LF (as an empty file)
  bool answered_ = false;      // an answerable word came: zaloz.dat ends empty
  bool rewrite_ = false;       // an answer was inserted: the file is rewritten
  bool merge_ = false;         // the first block continues that last line
  std::string merged_text_;    // ... whose text this is
  bool copy_written_ = false;  // RewriteFile holds the copy up to the blocks
  // Answer lines inserted after lines of the file, by the offset where the
  // line ends.
  std::map<uint64_t, uint32_t> answers_after_;
  std::vector<Block> blocks_;
};

}  // namespace zuvok
