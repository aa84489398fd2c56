// Storing what users say: the dictionary entries of new words, their blocks
// in the knowledge file, and each line stored under its answerable words.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/durable/knowledge_rewrite.h"
#include "store/durable/new_blocks.h"
#include "store/files/data_files_lock.h"
#include "store/knowledge/dictionary.h"
#include "store/knowledge/lines_at.h"
#include "store/knowledge/scan_from_openers.h"
#include "store/knowledge/word_kind.h"

namespace zuvok {

class DictionaryIndex;
class KnowledgeIndex;
class ReplyScan;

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
// their dictionary entries). Only a learning made with the write lock
// stores, and it must be held throughout.
class LineLearning {
 public:
  // A line that is stored, under lock.
  LineLearning(std::string_view sentence, const WriteLock& lock);
  // A line that is only followed (LearningMode::kReadOnly): nothing is
  // stored without the write lock.
  LineLearning(std::string_view sentence, LearningMode read_only);

  // A new word's entry "word:1" for the dictionary; dropped where the
  // dictionary is missing.
  void AddWord(std::string_view word);

  // The kinds of a line's words from one read of the dictionary, with no
  // trace: each word's as the dictionary gives it after the entries of
  // this line's new words before it, with AddWord called for each new word
  // before the next word's kind is taken. With index, from it where it
  // serves the dictionary as it is (after building it anew where it does
  // not know that version), and the index follows the entries stored.
  std::vector<WordKind> KindsAddingNewWords(std::span<const std::string_view> words,
                                            DictionaryIndex* index = nullptr);

  // A new word's block at the end of the knowledge file: the key line
  // "*word:" and the sentence as its first answer; dropped where the
  // knowledge file is missing.
  void AppendKnowledgeBlock(std::string_view word);

  // Learns each of the line's words in turn, given their kinds (from
  // KindsAddingNewWords): the new words' blocks, and for each answerable
  // word its reply (the reply scan over the file as the words before it
  // changed it) and the places of its answer after every line whose key is
  // the word, all from one read of the knowledge file. A line that is only
  // followed does the same and writes nothing. With tracing on, each word's
  // lookups are traced before it (the dictionary read again, with the
  // entries of the line's words before it after the file's; twice for a
  // known word), and a stored line's insertions after its reply.
  void LearnWords(std::span<const std::string_view> words, std::span<const WordKind> kinds);

  // Builds index from the knowledge file as it is open, unless it knows
  // that version already or could not serve it (a last line without LF):
  // for lines that will be learned from the index whatever the first of
  // them holds. Reads nothing else and prints nothing.
  void BuildIndex(KnowledgeIndex& index);

  // LearnWords with the lines that open each word's scan and take its
  // answers from index, when it serves the knowledge file as it is open:
  // the same replies, from a few reads of those lines, before anything is
  // written; the rewrite is then made by Store, and index follows it. Where
  // the index cannot serve (a word it does not hold, another version of the
  // file), it is built anew from the file first, or LearnWords walks the
  // file as without it.
  void LearnWordsIndexed(std::span<const std::string_view> words, std::span<const WordKind> kinds,
                         KnowledgeIndex& index);

  // Goes on to another line, learned after this one as if this one had
  // been stored, and stored with it by the one Store: the same kinds,
  // replies and places, and one rewrite for both. Only where the indexes
  // served this line and serve every word of sentence (which must outlive
  // the learning); otherwise returns false, and the caller stores this line
  // first.
  bool NextLine(std::string_view sentence);

  // Puts this line's changes in the files: the knowledge file first, then
  // the dictionary. A failure is reported on standard error. In the
  // read-only mode nothing is written, and nothing is reported: the line
  // was never to be stored. Returns whether the knowledge file took the
  // lines (or nothing was to be stored): false means no file changed.
  bool Store();

 private:
  // The dictionary's side of the line.
  struct NewEntries {
    bool read = false;    // the dictionary was read by the last lookup
    bool probed = false;  // the dictionary was tried for appending
    bool taken = false;   // and takes the entries
    std::vector<std::string_view> words;
    std::string open_line;  // a last line without LF that the first entry continues
  };
  // The knowledge file, opened once for the whole line.
  struct Knowledge {
    bool readable = false;
    bool writable = false;   // it may be changed
    int write_error = 0;     // why not
    bool ends_open = false;  // its last line has no LF (as an empty file)
  };
  // What the walk of the knowledge file found for an answerable word.
  struct Walked {
    uint32_t uses = 0;             // of the word in the line
    std::vector<uint64_t> places;  // the ends of the lines keyed by it
    std::vector<Opener> openers;   // the lines that open its reply scan
  };

  const Knowledge& OpenKnowledge();
  uint64_t WalkForAnswers(std::unordered_map<std::string_view, Walked>& walked);
  // A word's lookups traced, a new word's block; returns whether the word
  // is answered.
  bool TakeWord(std::string_view word, WordKind kind, size_t& entries_seen);
  // The reply of an answerable word, from the lines that open its scan in
  // the file as changed, then the blocks; and, with places_answers, its
  // answer after the lines at places and the blocks keyed by it.
  void AnswerWord(std::string_view word, const FileAsChanged& file, std::span<const Opener> openers,
                  std::span<const uint64_t> places, bool places_answers);
  std::vector<size_t> ScanBlocks(std::string_view word, ReplyScan& scan) const;
  std::string KeyLine(size_t block) const;
  size_t EntriesBeforeLine(std::span<const WordKind> kinds) const;
  void TraceLookups(std::string_view word, WordKind kind, size_t& entries_seen) const;
  void TraceInsertions(std::string_view word, size_t count) const;
  void FollowInIndex(bool knowledge_stored);
  bool LookUpInIndex(std::span<const std::string_view> words, DictionaryIndex& index, WordsLookup& lookup);

  void TakeLine(std::string_view sentence);
  void NoteBlock(size_t block);
  void PlaceAnswer(uint64_t place);
  void PlaceInBlock(size_t block);

  std::string_view sentence_;
  const LearningMode mode_;
  const WriteLock* lock_ = nullptr;  // held while a stored line is learned
  // The answer lines that the lines store, "-sentence", and the current one.
  std::deque<std::string> answers_;
  std::string_view answer_;
  NewEntries entries_;
  std::optional<Knowledge> knowledge_;
  bool answered_ = false;  // an answerable word came
  // The text of the file's last line without LF, left out of the copy and
  // continued by the first block's key line; only when a block came before
  // any answer was placed.
  std::optional<std::string> continued_;
  InsertedLines inserted_;
  bool inserted_stars_ = false;  // an inserted line holds a '*'
  size_t entries_noted_ = 0;     // of entries_.words, in the dictionary's index
  std::vector<NewBlock> blocks_;
  // The blocks by the key of their key lines, and by the key that the key
  // line's '*' starts (none while a continued line is to come), and whether
  // an answer in them holds a '*'.
  std::unordered_map<std::string, std::vector<size_t>> blocks_keyed_;
  std::unordered_map<std::string, std::vector<size_t>> blocks_opening_;
  bool block_answer_stars_ = false;
  bool blocks_unnoted_ = false;  // a block is in neither map
  // The rewrite that the last answerable word wrote, which Store commits.
  std::optional<KnowledgeRewrite> rewrite_;
  bool rewritten_ = false;  // Store put the line in the file by a rewrite
  // The index that served the line's replies and follows what it stores;
  // with places_from_index_, the rewrite is Store's, from inserted_.
  KnowledgeIndex* index_ = nullptr;
  bool places_from_index_ = false;
  // The lines that the index points to, read for every line of a batch
  // (the file does not change before Store).
  std::optional<LinesAt> indexed_lines_;
  // The dictionary's index that gave the kinds, and follows the entries.
  DictionaryIndex* dictionary_index_ = nullptr;
};

}  // namespace zuvok
