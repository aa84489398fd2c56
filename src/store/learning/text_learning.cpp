// Learning a whole text at once.
#include "store/learning/text_learning.h"

#include <algorithm>

#include "store/durable/file_set.h"
#include "store/durable/knowledge_rewrite.h"
#include "store/knowledge/dictionary.h"
#include "store/knowledge/dictionary_scan.h"
#include "store/knowledge/keys.h"
#include "store/learning/learning_core.h"

namespace zuvok {
namespace {

// What a line costs a batch, beside its text: its uses and their share of
// the maps.
constexpr size_t kBytesPerUse = 96;

}  // namespace

bool TextLearning::Add(std::string_view line) {
  const std::vector<std::string_view> words = WordsOf(line);
  const size_t cost = line.size() + kBytesPerUse * (words.size() + 1);
  if (!answers_lines_.empty()) {
    if (bytes_ + cost > batch_bytes_) return false;
    // A word that is an answer line stored earlier in the batch would make
    // that line a place for its answers, which the rewrite of the batch
    // does not look for: such a line waits for the next batch.
    if (std::any_of(words.begin(), words.end(), [&](std::string_view word) {
          return AnswerLineMayBeKeyOf(word) && one_word_lines_.contains(word);
        })) {
      return false;
    }
  }
  const std::string& stored = answers_lines_.emplace_back(AnswerLineOf(line));
  const std::string_view sentence = std::string_view(stored).substr(1);
  const uint32_t index = static_cast<uint32_t>(answers_lines_.size() - 1);
  // The words as the batch's own copy of the line holds them.
  for (std::string_view word : words) {
    const std::string_view own = sentence.substr(static_cast<size_t>(word.data() - line.data()), word.size());
    uses_.push_back({static_cast<uint32_t>(words_.Insert(own)), index});
  }
  if (sentence.find(' ') == std::string_view::npos) one_word_lines_.insert(stored);
  bytes_ += cost;
  return true;
}

bool TextLearning::Store(const WriteLock& lock) {
  if (answers_lines_.empty()) return true;
  const bool read = ReadKinds();
  Follow();
  std::optional<KnowledgeRewrite> rewrite;
  std::string continued;
  const bool stored =
      read &&
      StoreLearned(lock, new_entries_, rewrite, [&]() -> std::optional<KnowledgeChange> {
        if (!answers_.empty()) {
          if (!OpenKnowledgeFile()) return std::nullopt;
          Rewrite(rewrite.emplace(lock, KnowledgeFile), continued);
        }
        std::optional<KnowledgeChange> change(KnowledgeChange{continued, {}, BlocksWithAnswers(continued)});
        change->blocks = change->owned;
        return change;
      }).entries;
  Clear();
  return stored;
}

bool TextLearning::ReadKinds() {
  // The kind is taken only of the batch's words.
  struct Kinds final : EntrySink {
    explicit Kinds(TextLearning& batch) : batch(batch) {}
    void TakeEntries(std::span<const DictionaryEntry> entries) override {
      for (const DictionaryEntry& entry : entries) {
        if (Word* word = batch.words_.Find(entry.word)) word->kind = entry.kind;
      }
    }
    TextLearning& batch;
  };
  Kinds kinds(*this);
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
  std::string joined;
  // Room for the most that the uses can make, of which only what is used
  // is ever touched.
  answers_.reserve(uses_.size());
  blocks_.reserve(uses_.size());
  new_entries_.reserve(uses_.size());
  for (uint32_t index = 0; index < uses_.size(); ++index) {
    const Use& use = uses_[index];
    const std::string_view text = words_.WordAt(use.word);
    Word& word = words_.ValueAt(use.word);
    if (IsNew(word.kind)) {
      new_entries_.push_back(text);
      // The first entry goes on from the dictionary's last line where no LF
      // ends it: that line's word stays what it was (the text before its
      // first ':', or none), and the kind that the line now gives replaces
      // the one it gave.
      const DictionaryEntry entry =
          AppendedEntryOf(tail_open ? std::string_view(dictionary_tail_) : std::string_view(), text, joined);
      tail_open = false;
      if (entry.word == text) {
        word.kind = entry.kind;
      } else if (Word* named = words_.Find(entry.word)) {
        named->kind = entry.kind;
      }
      if (blocks_.empty() && answers_.empty()) blocks_first_ = true;
      blocks_.push_back({text, index, use.line});
    } else if (IsAnswerable(word.kind)) {
      answer_keyed_by_answer_ = answer_keyed_by_answer_ || AnswerLineMayBeKeyOf(text);
      answers_.push_back({index, use.line, word.newest_answer});
      word.newest_answer = static_cast<uint32_t>(answers_.size() - 1);
    }
  }
}

void TextLearning::Rewrite(KnowledgeRewrite& rewrite, std::string& continued) {
  // Blocks appended to a file whose last line has no LF continue that line.
  const bool continues = blocks_first_ && KnowledgeFile.EndsOpen();
  // Answers go in after the lines whose key is an answered word; answer
  // lines are passed over unless an answered word may be one.
  struct AnsweredKeys final : LineSieve {
    explicit AnsweredKeys(const TextLearning& batch) : batch(batch) {}
    bool Wants(std::string_view text) const override { return batch.NewestAnswerOf(LineKey(text)) != kNone; }
    const TextLearning& batch;
  };
  const AnsweredKeys answered(*this);
  const WalkSift sift{.pass_answers = !answer_keyed_by_answer_, .sieve = &answered, .needles = {}};
  WalkForAnswers(&rewrite, sift, continues ? &continued : nullptr, [&](const Line&, std::string_view key) {
    // Every answerable use of the word put its line here, the newest first.
    for (uint32_t answer = NewestAnswerOf(key); answer != kNone; answer = answers_[answer].older) {
      rewrite.InsertAfterLine(answers_lines_[answers_[answer].line]);
    }
  });
}

uint32_t TextLearning::NewestAnswerOf(std::string_view word) const {
  const Word* found = words_.Find(word);
  return found ? found->newest_answer : kNone;
}

std::vector<NewBlock> TextLearning::BlocksWithAnswers(std::string_view continued) {
  std::vector<NewBlock> blocks;
  blocks.reserve(blocks_.size());
  for (const Block& block : blocks_) {
    NewBlock& put = blocks.emplace_back(NewBlock{block.word, {}});
    // The answerable uses after the block's making, the newest first, under
    // the key of the line as the file holds it: the first one may continue
    // the file's last line.
    const std::string key_line = AppendedKeyLine(continued, blocks, blocks.size() - 1);
    for (uint32_t answer = NewestAnswerOf(LineKey(key_line));
         answer != kNone && answers_[answer].use > block.use; answer = answers_[answer].older) {
      put.answers.push_back(answers_lines_[answers_[answer].line]);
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
  words_.Clear();
  answers_.clear();
  blocks_.clear();
  new_entries_.clear();
  answer_keyed_by_answer_ = false;
  blocks_first_ = false;
  dictionary_ends_open_ = false;
}

}  // namespace zuvok
