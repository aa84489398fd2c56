// Learning a whole text at once.
#include "store/text_learning.h"

#include <algorithm>

#include "store/dictionary.h"
#include "store/dictionary_scan.h"
#include "store/file_set.h"
#include "store/keys.h"
#include "store/knowledge_rewrite.h"

namespace zuvok {
namespace {

// What a line costs a batch, beside its text: its uses and their share of
// the maps.
constexpr size_t kBytesPerUse = 96;

}  // namespace

bool TextLearning::Fits(std::string_view line) const {
  if (answers_lines_.empty()) return true;
  std::vector<std::string_view> words = WordsOf(line);
  if (bytes_ + line.size() + kBytesPerUse * (words.size() + 1) > batch_bytes_) return false;
  // A word that is an answer line stored earlier in the batch would make
  // that line a place for its answers, which the rewrite of the batch does
  // not look for: such a line waits for the next batch.
  return std::none_of(words.begin(), words.end(), [&](std::string_view word) {
    return AnswerLineMayBeKeyOf(word) && one_word_lines_.contains(word.substr(1));
  });
}

void TextLearning::Add(std::string_view line) {
  const std::string& stored = answers_lines_.emplace_back(std::string("-").append(line));
  std::string_view sentence = std::string_view(stored).substr(1);
  const uint32_t index = static_cast<uint32_t>(answers_lines_.size() - 1);
  std::vector<std::string_view> words = WordsOf(sentence);
  for (std::string_view word : words) uses_.push_back({word, index});
  if (sentence.find(' ') == std::string_view::npos) one_word_lines_.insert(sentence);
  bytes_ += line.size() + kBytesPerUse * (words.size() + 1);
}

bool TextLearning::Store() {
  if (answers_lines_.empty()) return true;
  bool stored = ReadKinds();
  Follow();
  // Blocks without their entries would be learned again: nothing is stored.
  stored = stored && ReserveRoomForWords(new_entries_);
  stored = stored && (any_answer_ ? Rewrite() : AppendBlocks(BlocksWithAnswers({})));
  // The dictionary last: a word that it names always has its block.
  if (stored && !new_entries_.empty()) {
    AddWords(new_entries_);
    stored = !DictionaryFile.Failed();
    ReportFailure(DictionaryFile);
  }
  Clear();
  return stored;
}

bool TextLearning::ReadKinds() {
  // The kind is taken only of the batch's words.
  struct Kinds final : EntrySink {
    explicit Kinds(WordMap<WordKind>& kinds) : kinds(kinds) {}
    void TakeEntries(std::span<const DictionaryEntry> entries) override {
      for (const DictionaryEntry& entry : entries) {
        if (WordKind* kind = kinds.Find(entry.word)) *kind = entry.kind;
      }
    }
    WordMap<WordKind>& kinds;
  };
  kinds_.Clear();
  kinds_.Reserve(uses_.size());
  for (const Use& use : uses_) kinds_[use.word] = 0;
  Kinds kinds(kinds_);
  DictionaryFile.OpenForReading();
  ScanDictionary(DictionaryFile, kinds, &dictionary_tail_);
  dictionary_ends_open_ = !dictionary_tail_.empty();
  // The kinds of a dictionary not read whole would be wrong.
  const bool read = DictionaryFile.mode() == DataFile::Mode::kReading && !DictionaryFile.Failed();
  ReportFailure(DictionaryFile);
  DictionaryFile.Shut();
  return read;
}

void TextLearning::Follow() {
  bool tail_open = dictionary_ends_open_;
  for (uint32_t index = 0; index < uses_.size(); ++index) {
    const Use& use = uses_[index];
    const WordKind kind = *kinds_.Find(use.word);  // every word of the batch is there
    if (kind < kLearnedKind) {
      new_entries_.push_back(use.word);
      std::string entry_line = std::string(use.word) + ':' + std::to_string(kLearnedKind);
      if (tail_open) {
        // The entry continues the dictionary's last line. The line's word
        // stays what it was (the text before its first ':', or none), and
        // the kind that the line now gives replaces the one it gave.
        tail_open = false;
        entry_line.insert(0, dictionary_tail_);
      }
      DictionaryEntry entry = EntryOfLine(entry_line);
      if (WordKind* named = kinds_.Find(entry.word)) *named = entry.kind;
      if (blocks_.empty() && !any_answer_) blocks_first_ = true;
      blocks_.push_back({use.word, index, use.line});
    } else if (kind < kFirstIgnoredKind) {
      any_answer_ = true;
      answer_keyed_by_answer_ = answer_keyed_by_answer_ || AnswerLineMayBeKeyOf(use.word);
      answers_[use.word].push_back({index, use.line});
    }
  }
}

bool TextLearning::Rewrite() {
  if (!OpenKnowledgeFile()) return false;
  // Blocks appended to a file whose last line has no LF continue that line.
  const bool continues = blocks_first_ && KnowledgeFile.EndsOpen();
  KnowledgeRewrite rewrite;
  std::string continued;
  // Answers go in after the lines whose key is an answered word; answer
  // lines are passed over unless an answered word may be one.
  struct AnsweredKeys final : LineSieve {
    explicit AnsweredKeys(const WordMap<std::vector<Answer>>& answers) : answers(answers) {}
    bool Wants(std::string_view text) const override { return answers.Holds(LineKey(text)); }
    const WordMap<std::vector<Answer>>& answers;
  };
  const AnsweredKeys answered(answers_);
  do {
    const Line& line =
        answer_keyed_by_answer_ ? rewrite.NextLine() : rewrite.NextLine(kPassAnswers, &answered);
    if (continues && !line.terminated) {
      continued.assign(line.text);
      rewrite.DropLine();
      break;
    }
    const std::vector<Answer>* answers = answers_.Find(LineKey(line.text));
    if (!answers) continue;
    // Every answerable use of the word put its line here, the newest first.
    for (auto answer = answers->rbegin(); answer != answers->rend(); ++answer) {
      rewrite.InsertAfterLine(answers_lines_[answer->line]);
    }
  } while (!rewrite.AtEnd());
  PutBlocks(rewrite.FinishWalk(), continued, BlocksWithAnswers(continued));
  return rewrite.Commit();
}

std::vector<NewBlock> TextLearning::BlocksWithAnswers(std::string_view continued) {
  std::vector<NewBlock> blocks;
  blocks.reserve(blocks_.size());
  for (const Block& block : blocks_) {
    NewBlock& put = blocks.emplace_back(NewBlock{block.word, {}});
    // The answerable uses after the block's making, the newest first, under
    // the key of the line as the file holds it: the first one may continue
    // the file's last line.
    std::string key_line = blocks.size() == 1 ? std::string(continued) : std::string();
    key_line.append("*").append(block.word).append(":");
    if (const std::vector<Answer>* answers = answers_.Find(LineKey(key_line))) {
      for (auto answer = answers->rbegin(); answer != answers->rend(); ++answer) {
        if (answer->use < block.use) break;
        put.answers.push_back(answers_lines_[answer->line]);
      }
    }
    put.answers.push_back(answers_lines_[block.line]);
  }
  return blocks;
}

void TextLearning::Clear() {
  answers_lines_.clear();
  uses_.clear();
  one_word_lines_.clear();
  bytes_ = 0;
  kinds_.Clear();
  answers_.Clear();
  blocks_.clear();
  new_entries_.clear();
  any_answer_ = false;
  answer_keyed_by_answer_ = false;
  blocks_first_ = false;
  dictionary_ends_open_ = false;
}

}  // namespace zuvok
