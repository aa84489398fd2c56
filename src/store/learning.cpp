// Storing what users say.
#include "store/learning.h"

#include <cassert>

#include "common/console.h"
#include "common/debug_flags.h"
#include "store/dictionary.h"
#include "store/file_set.h"
#include "store/keys.h"
#include "store/knowledge_copy.h"
#include "store/reply.h"

namespace zuvok {
namespace {

// As LookupWordKind with tracing on, but for the file's last line, which
// has no LF: the line's first entry continues it.
WordKind LookupBeforeOpenEnd(std::string_view word) {
  DictionaryFile.OpenForReading();
  WordKind result = 0;
  do {
    const Line& line = DictionaryFile.ReadLine();
    if (!line.terminated) break;
    TakeDictionaryEntry(line.text);
    if (CurrentWord == word) result = CurrentKind;
  } while (!DictionaryFile.AtEnd());
  return result;
}

}  // namespace

LineLearning::LineLearning(std::string_view sentence, LearningMode mode)
    : sentence_(sentence), mode_(mode), answer_("-") {
  answer_.append(sentence);
}

WordKind LineLearning::LookupWordKind(std::string_view word) {
  // Traced, a last line that this line's entries continue (an empty file's
  // one empty entry too) shows once, as the two will read when stored.
  const bool continued = DebugEnabled && !new_words_.empty() && dictionary_ends_open_;
  WordKind kind = continued ? LookupBeforeOpenEnd(word) : zuvok::LookupWordKind(word);
  ReportFailure(DictionaryFile);  // a read error: known words look new
  // This line's entries are read after the file's, as if appended already;
  // where the dictionary cannot be read, they would not be seen either.
  if (DictionaryFile.mode() != DataFile::Mode::kReading) return kind;
  for (size_t i = 0; i < new_words_.size(); ++i) {
    std::string line = i == 0 ? dictionary_tail_ : std::string();
    TakeDictionaryEntry(line.append(new_words_[i]).append(":").append(std::to_string(kLearnedKind)));
    if (CurrentWord == word) kind = CurrentKind;
  }
  return kind;
}

void LineLearning::AddWord(std::string_view word) {
  if (!dictionary_probed_) {
    dictionary_probed_ = true;
    // An entry appended to a dictionary whose last line has no LF continues
    // that line, and later lookups read the two as one.
    dictionary_ends_open_ = DictionaryFile.mode() == DataFile::Mode::kReading && DictionaryFile.EndsOpen();
    if (dictionary_ends_open_ && DictionaryFile.OpenedSize() > 0)
      dictionary_tail_ = DictionaryFile.LastLine();
    if (mode_ == LearningMode::kReadOnly) {
      // Where the append would succeed: a dictionary that was read (so a
      // regular file) and that the process may write.
      int error = 0;
      dictionary_takes_entries_ =
          DictionaryFile.mode() == DataFile::Mode::kReading && MayWrite(DictionaryFile.name(), error);
    } else {
      DictionaryFile.OpenForAppend();
      dictionary_takes_entries_ = DictionaryFile.mode() == DataFile::Mode::kWriting;
      DictionaryFile.Shut();
      ReportFailure(DictionaryFile);
    }
  }
  if (dictionary_takes_entries_) new_words_.push_back(word);
}

void LineLearning::AppendKnowledgeBlock(std::string_view word) {
  PrepareKnowledge();
  if (!writable_) {
    if (mode_ == LearningMode::kStore) ReportFailure(KnowledgeFile.name(), write_error_);
    return;
  }
  // Appended to a file whose last line has no LF, the key line would
  // continue that line; the rewrite that follows keeps it so.
  if (blocks_.empty() && !rewrite_ && ends_open_) merge_ = true;
  blocks_.push_back({word});
}

void LineLearning::AnswerWord(std::string_view word, bool last) {
  PrepareKnowledge();
  answered_ = true;
  if (!readable_) {
    // As for a missing file: no reply, and the answer is not stored.
    ReportFailure(KnowledgeFile);
    return;
  }
  if (!writable_ && mode_ == LearningMode::kStore) ReportFailure(KnowledgeFile.name(), write_error_);
  const bool write = last && writable_ && mode_ == LearningMode::kStore;
  if (write) OpenRewriteFile();
  KnowledgeCopy copy(KnowledgeFile, RewriteFile);
  ReplyScan scan(word);
  auto put_answers = [&](uint64_t after, uint32_t count) {
    if (write) copy.CopyUpTo(after);
    for (uint32_t i = 0; i < count; ++i) {
      scan.ScanLine(answer_);
      if (write) copy.PutLine(answer_);
    }
  };
  // Only lines that hold the word can be keys of it, for the scan and for
  // the insertion alike, so the others are passed over while the scan is
  // not eligible; unless the answers inserted between them by earlier
  // words would make it eligible.
  const bool answers_open_scan = !answers_after_.empty() && scan.Opens(answer_);
  std::vector<uint64_t> places;
  auto waiting = answers_after_.begin();
  KnowledgeFile.Rewind();
  do {
    const Line& line =
        KnowledgeFile.ReadLine(scan.eligible() || answers_open_scan ? std::string_view() : word);
    for (; waiting != answers_after_.end() && waiting->first <= line.begin; ++waiting) {
      put_answers(waiting->first, waiting->second);
    }
    if (merge_ && !line.terminated) {
      // The file's last line goes on in the key line of the first block.
      merged_text_.assign(line.text);
      if (write) copy.Drop(line);
      break;
    }
    scan.ScanLine(line.text);
    const bool place = LineKey(line.text) == word;
    if (write) {
      if (!line.verbatim()) copy.Replace(line);
      copy.CopyUpTo(line.end);
      if (place) copy.PutLine(answer_);
    }
    if (place) places.push_back(line.end);
  } while (!KnowledgeFile.AtEnd());
  for (; waiting != answers_after_.end(); ++waiting) put_answers(waiting->first, waiting->second);
  if (write) {
    copy.CopyUpTo(KnowledgeFile.ReadOffset());
    copy.Flush();
  }

  // The blocks of this line's new words follow the file.
  std::vector<size_t> block_places;
  for (size_t block = 0; block < blocks_.size(); ++block) {
    const std::string key_line = KeyLine(block);
    scan.ScanLine(key_line);
    if (LineKey(key_line) == word) block_places.push_back(block);
    for (uint32_t i = 0; i < blocks_[block].answers; ++i) scan.ScanLine(answer_);
  }
  if (writable_) {
    rewrite_ = true;
    for (uint64_t place : places) ++answers_after_[place];
    for (size_t block : block_places) ++blocks_[block].answers;
  }
  copy_written_ = copy_written_ || write;
  // Nothing is inserted where nothing is stored, so nothing is traced.
  if (DebugEnabled && mode_ == LearningMode::kStore)
    TraceInsertions(word, places.size() + block_places.size());
}

void LineLearning::Store() {
  if (mode_ == LearningMode::kReadOnly) {
    KnowledgeFile.Shut();
    return;
  }
  assert(!rewrite_ || copy_written_);  // the last answerable word wrote the copy
  bool knowledge_stored = true;        // or it could never be
  if (copy_written_) {
    PutBlocks(RewriteFile);
    knowledge_stored = RotateKnowledgeFiles();
  } else if (!blocks_.empty()) {
    size_t size = 0;
    for (const Block& block : blocks_) size += block.word.size() + answer_.size() + 4;
    knowledge_stored = AppendToKnowledgeFile(size, [&](DataFile& file) { PutBlocks(file); });
  }
  if (answered_ && !copy_written_) EmptyRewriteFile();  // as after any rewrite
  KnowledgeFile.Shut();
  // The dictionary last: a word that it names always has its block.
  if (knowledge_stored && !new_words_.empty()) {
    AddWords(new_words_, kLearnedKind);
    ReportFailure(DictionaryFile);
  }
}

void LineLearning::PrepareKnowledge() {
  if (knowledge_prepared_) return;
  knowledge_prepared_ = true;
  KnowledgeFile.OpenForReading();
  readable_ = KnowledgeFile.mode() == DataFile::Mode::kReading;
  if (KnowledgeFile.error() == kNotARegularFile) {
    write_error_ = kNotARegularFile;
  } else {
    // A file that the process may not write is never replaced either.
    writable_ = MayWrite(KnowledgeFile.name(), write_error_);
  }
  ends_open_ = readable_ && KnowledgeFile.EndsOpen();
}

void LineLearning::PutBlocks(DataFile& file) const {
  // Appended without a rewrite, no pass has read the file's last line (nor
  // inserted an answer into a block): the key lines are the plain ones.
  for (size_t block = 0; block < blocks_.size(); ++block) {
    // KeyLine's text, put piece by piece: a word may be as long as a line.
    if (block == 0 && merge_) file.Put(merged_text_);
    file.Put('*');
    file.Put(blocks_[block].word);
    file.Put(':');
    file.EndLine();
    for (uint32_t i = 0; i < blocks_[block].answers; ++i) {
      file.Put(answer_);
      file.EndLine();
    }
  }
}

std::string LineLearning::KeyLine(size_t block) const {
  std::string line = block == 0 && merge_ ? merged_text_ : std::string();
  line.append("*").append(blocks_[block].word).append(":");
  return line;
}

void LineLearning::TraceInsertions(std::string_view word, size_t count) const {
  std::string trace = "Do knowledge base som napisal ";
  trace.append(sentence_).append(" ku ").append(word);
  for (size_t i = 0; i < count; ++i) WriteOutLine(trace);
}

}  // namespace zuvok
