// Learning a whole text at once.
#include "store/teaching.h"

#include <algorithm>

#include "store/dictionary.h"
#include "store/file_set.h"
#include "store/keys.h"
#include "store/knowledge_copy.h"
#include "store/learning.h"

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
    return word.starts_with('-') && one_word_lines_.contains(word.substr(1));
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
  stored = stored && (any_answer_ ? Rewrite() : Append());
  // The dictionary last: a word that it names always has its block.
  if (stored && !new_entries_.empty()) {
    AddWords(new_entries_, kLearnedKind);
    stored = !DictionaryFile.Failed();
    ReportFailure(DictionaryFile);
  }
  Clear();
  return stored;
}

bool TextLearning::ReadKinds() {
  kinds_.Clear();
  kinds_.Reserve(uses_.size());
  for (const Use& use : uses_) kinds_[use.word] = 0;
  dictionary_ends_open_ = false;
  DictionaryFile.OpenForReading();
  do {
    const Line& line = DictionaryFile.ReadLine();
    if (!line.terminated && !line.text.empty()) {
      dictionary_ends_open_ = true;
      dictionary_tail_.assign(line.text);
    }
    DictionaryEntry entry = EntryOfLine(line.text);
    if (WordKind* kind = kinds_.Find(entry.word)) *kind = entry.kind;
  } while (!DictionaryFile.AtEnd());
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
      answers_[use.word].push_back({index, use.line});
    }
  }
}

bool TextLearning::Rewrite() {
  KnowledgeFile.OpenForReading();
  if (KnowledgeFile.mode() != DataFile::Mode::kReading) {
    ReportFailure(KnowledgeFile);
    return false;
  }
  // Blocks appended to a file whose last line has no LF continue that line.
  const bool merge = blocks_first_ && KnowledgeFile.EndsOpen();
  OpenRewriteFile();
  KnowledgeCopy copy(KnowledgeFile, RewriteFile);
  std::string merged_text;
  do {
    const Line& line = KnowledgeFile.ReadLine();
    if (merge && !line.terminated) {
      merged_text.assign(line.text);
      copy.Drop(line);
      break;
    }
    if (!line.verbatim()) copy.Replace(line);
    copy.CopyUpTo(line.end);
    const std::vector<Answer>* answers = answers_.Find(LineKey(line.text));
    if (!answers) continue;
    // Every answerable use of the word put its line here, the newest first.
    for (auto answer = answers->rbegin(); answer != answers->rend(); ++answer) {
      copy.PutLine(answers_lines_[answer->line]);
    }
  } while (!KnowledgeFile.AtEnd());
  copy.CopyUpTo(KnowledgeFile.ReadOffset());
  copy.Flush();
  PutBlocks(RewriteFile, merge ? merged_text : std::string());
  return RotateKnowledgeFiles();
}

bool TextLearning::Append() {
  if (blocks_.empty()) return true;
  size_t size = 0;
  for (const Block& block : blocks_) size += block.word.size() + answers_lines_[block.line].size() + 4;
  return AppendToKnowledgeFile(size, [&](DataFile& file) { PutBlocks(file, std::string()); });
}

void TextLearning::PutBlocks(DataFile& file, const std::string& merged_text) {
  for (size_t block = 0; block < blocks_.size(); ++block) {
    std::string key_line = block == 0 ? merged_text : std::string();
    key_line.append("*").append(blocks_[block].word).append(":");
    file.Put(key_line);
    file.EndLine();
    // The answerable uses after the block's making, the newest first.
    if (const std::vector<Answer>* answers = answers_.Find(LineKey(key_line))) {
      for (auto answer = answers->rbegin(); answer != answers->rend(); ++answer) {
        if (answer->use < blocks_[block].use) break;
        file.Put(answers_lines_[answer->line]);
        file.EndLine();
      }
    }
    file.Put(answers_lines_[blocks_[block].line]);
    file.EndLine();
  }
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
  blocks_first_ = false;
  dictionary_ends_open_ = false;
}

long ForgetAnswer(std::string_view sentence) {
  KnowledgeFile.OpenForReading();
  if (KnowledgeFile.mode() != DataFile::Mode::kReading) {
    ReportFailure(KnowledgeFile);
    return -1;
  }
  const std::string answer = std::string("-").append(sentence);
  // Lines are read without their CRs and LFs: none can be such a sentence.
  if (answer.find_first_of("\r\n") != std::string::npos) return 0;
  OpenRewriteFile();
  KnowledgeCopy copy(KnowledgeFile, RewriteFile);
  long removed = 0;
  do {
    const Line& line = KnowledgeFile.ReadLine(answer);
    if (line.text == answer) {
      copy.Drop(line);
      ++removed;
    } else if (!line.verbatim()) {
      copy.Replace(line);
    } else {
      copy.CopyUpTo(line.end);
    }
  } while (!KnowledgeFile.AtEnd());
  if (KnowledgeFile.Failed()) {
    ReportFailure(KnowledgeFile);
    AbandonRewrite();
    return -1;
  }
  if (removed == 0) {
    AbandonRewrite();
    return 0;
  }
  copy.CopyUpTo(KnowledgeFile.ReadOffset());
  copy.Flush();
  return RotateKnowledgeFiles() ? removed : -1;
}

}  // namespace zuvok
