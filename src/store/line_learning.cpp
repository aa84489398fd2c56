// Storing what users say.
#include "store/line_learning.h"

#include <algorithm>
#include <cassert>

#include "common/console.h"
#include "common/debug_flags.h"
#include "store/dictionary.h"
#include "store/file_set.h"
#include "store/file_system.h"
#include "store/keys.h"
#include "store/lines_at.h"
#include "store/reply.h"

namespace zuvok {
namespace {

// Up to this many words a walk sifts for the words themselves; for more,
// for the lines that are not answers, whose sift costs the same whatever
// the words. Over 100 MiB of blocks of a few answers each (267,395 keys),
// lines of one, two and three words took 17 %, 12 % and 10 % less time
// sifting for the words, and five the same; over 167 MB of natural text
// (160,827 keys), one word took 6 % less, two the same and three 11 % more.
constexpr size_t kMostSought = 2;

}  // namespace

LineLearning::LineLearning(std::string_view sentence, const WriteLock& lock)
    : sentence_(sentence), mode_(LearningMode::kStore), lock_(&lock), answer_("-") {
  answer_.append(sentence);
}

LineLearning::LineLearning(std::string_view sentence, LearningMode)
    : sentence_(sentence), mode_(LearningMode::kReadOnly), answer_("-") {
  answer_.append(sentence);
}

WordKind LineLearning::KindOf(std::string_view word) {
  // Traced without storing, a last line that this line's entries continue
  // (an empty file's one empty entry too) shows once, as the two would read
  // when stored.
  const bool continued = DebugEnabled && !entries_.words.empty() && entries_.ends_open;
  WordLookup lookup = LookupWordKind(word, continued);
  entries_.read = lookup.read;
  // This line's entries are read after the file's, as if appended already;
  // where the dictionary cannot be read, they would not be seen either.
  if (!lookup.read) return lookup.kind;
  if (!entries_.probed) {
    entries_.open_line = lookup.open_line;
    entries_.ends_open = lookup.ends_open;
  }
  WordKind kind = lookup.kind;
  for (size_t i = 0; i < entries_.words.size(); ++i) {
    std::string line = i == 0 ? entries_.open_line : std::string();
    DictionaryEntry entry =
        TakeDictionaryEntry(line.append(entries_.words[i]).append(":").append(std::to_string(kLearnedKind)));
    if (entry.word == word) kind = entry.kind;
  }
  return kind;
}

std::vector<WordKind> LineLearning::KindsAddingNewWords(std::span<const std::string_view> words) {
  WordsLookup lookup = LookupWordKinds(words);
  if (!entries_.probed) entries_.open_line = std::move(lookup.open_line);
  std::vector<WordKind> kinds;
  kinds.reserve(words.size());
  size_t longest_word = 0;
  for (std::string_view word : words) longest_word = std::max(longest_word, word.size());
  for (std::string_view word : words) {
    // This line's entries count as read after the file's, as in KindOf.
    const WordKind kind = lookup.read ? lookup.kinds.at(word) : 0;
    kinds.push_back(kind);
    if (!IsNew(kind)) continue;
    AddWord(word);
    if (!lookup.read || !entries_.taken) continue;
    // The entry names the word, unless the word holds a ':' or the entry
    // continues a line: then it names the text before its first ':'.
    const bool continues = entries_.words.size() == 1 && !entries_.open_line.empty();
    if (!continues && word.find(':') == std::string_view::npos) {
      lookup.kinds.at(word) = kLearnedKind;
      continue;
    }
    const std::string entry_text = std::string(word).append(":").append(std::to_string(kLearnedKind));
    DictionaryEntry entry;
    std::string joined;
    if (!continues) {
      entry = EntryOfLine(entry_text);
    } else if (size_t colon = entries_.open_line.find(':'); colon != std::string::npos) {
      // Only the text after the line's ':' is joined, which may be long.
      joined = entries_.open_line.substr(colon + 1).append(entry_text);
      entry = {std::string_view(entries_.open_line).substr(0, colon), ParseWordKind(joined)};
    } else if (longest_word > entries_.open_line.size()) {
      // The entry names the line and the word's text before its ':': no
      // shorter word can be it.
      joined = entries_.open_line + entry_text;
      entry = EntryOfLine(joined);
    }
    if (auto named = lookup.kinds.find(entry.word); named != lookup.kinds.end()) named->second = entry.kind;
  }
  return kinds;
}

void LineLearning::AddWord(std::string_view word) {
  if (!entries_.probed) {
    entries_.probed = true;
    if (mode_ == LearningMode::kReadOnly) {
      // Where the append would succeed: a dictionary that was read (so a
      // regular file) and that the process may write.
      int error = 0;
      entries_.taken = entries_.read && MayWrite(kDictionaryFileName, error);
    } else {
      DictionaryFile.OpenForAppend();
      entries_.taken = DictionaryFile.mode() == DataFile::Mode::kWriting;
      DictionaryFile.Shut();
      ReportFailure(DictionaryFile);
    }
  }
  if (entries_.taken) entries_.words.push_back(word);
}

void LineLearning::AppendKnowledgeBlock(std::string_view word) {
  const Knowledge& knowledge = OpenKnowledge();
  if (!knowledge.writable) {
    if (mode_ == LearningMode::kStore) ReportFailure(KnowledgeFile.name(), knowledge.write_error);
    return;
  }
  // Appended to a file whose last line has no LF, the key line would
  // continue that line; the rewrite that follows keeps it so.
  if (blocks_.empty() && !answered_ && knowledge.ends_open && !continued_) continued_.emplace();
  blocks_.push_back({word, {answer_}});
}

void LineLearning::AnswerWord(std::string_view word, LastAnswer last) {
  const Knowledge& knowledge = OpenKnowledge();
  answered_ = true;
  if (!knowledge.readable) {
    // As for a missing file: no reply, and the answer is not stored.
    ReportFailure(KnowledgeFile);
    return;
  }
  const bool storing = mode_ == LearningMode::kStore;
  if (!knowledge.writable && storing) ReportFailure(KnowledgeFile.name(), knowledge.write_error);
  if (last == LastAnswer::kYes && knowledge.writable && storing) rewrite_.emplace(*lock_, KnowledgeFile);
  ReplyScan scan(word);
  const std::vector<uint64_t> places = ScanFile(word, scan, rewrite_ ? &*rewrite_ : nullptr);
  const std::vector<size_t> block_places = ScanBlocks(word, scan);
  if (knowledge.writable) {
    for (uint64_t place : places) ++answers_after_[place];
    for (size_t block : block_places) blocks_[block].answers.push_back(answer_);
  }
  // Nothing is inserted where nothing is stored, so nothing is traced.
  if (DebugEnabled && storing) TraceInsertions(word, places.size() + block_places.size());
}

void LineLearning::LearnWords(std::span<const std::string_view> words, std::span<const WordKind> kinds) {
  std::unordered_map<std::string_view, Walked> walked;
  size_t first_answer = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (!IsAnswerable(kinds[i])) continue;
    ++walked[words[i]].uses;
    first_answer = std::min(first_answer, i);
  }
  if (walked.empty()) {
    for (size_t i = 0; i < words.size(); ++i) {
      if (IsNew(kinds[i])) AppendKnowledgeBlock(words[i]);
    }
    return;
  }
  // The walk: the places of all the answers, which the random draws do not
  // change, written into the line's one rewrite, and the lines where each
  // word's reply scan can start. A last line without LF that the first
  // block continues is known before it.
  const Knowledge& knowledge = OpenKnowledge();
  const bool inserts = knowledge.readable && knowledge.writable && lock_ != nullptr;
  if (inserts && knowledge.ends_open) {
    for (size_t i = 0; i < first_answer; ++i) {
      if (IsNew(kinds[i])) {
        continued_.emplace();
        break;
      }
    }
  }
  uint64_t stop = 0;
  if (knowledge.readable) {
    if (inserts) rewrite_.emplace(*lock_, KnowledgeFile);
    stop = WalkForAnswers(walked);
  }
  // Then each word in turn, each reply scan reading again only the lines
  // after where it can start, in the file as the words before changed it.
  LinesAt lines(KnowledgeFile, stop);
  for (size_t i = 0; i < words.size(); ++i) {
    if (IsNew(kinds[i])) AppendKnowledgeBlock(words[i]);
    if (!IsAnswerable(kinds[i])) continue;
    answered_ = true;
    if (!knowledge.readable) {
      ReportFailure(KnowledgeFile);  // as for a missing file: no reply, nothing stored
      continue;
    }
    if (!knowledge.writable) ReportFailure(KnowledgeFile.name(), knowledge.write_error);
    const Walked& word = walked.at(words[i]);
    ReplyScan scan(words[i]);
    ScanFromOpeners(scan, {lines, stop, answers_after_, answer_}, word.openers);
    const std::vector<size_t> block_places = ScanBlocks(words[i], scan);
    if (inserts) {
      for (uint64_t place : word.places) ++answers_after_[place];
      for (size_t block : block_places) blocks_[block].answers.push_back(answer_);
    }
  }
}

uint64_t LineLearning::WalkForAnswers(std::unordered_map<std::string_view, Walked>& walked) {
  // Only lines that hold one of the words can be keys of it, for the scans
  // and for the insertion alike; and answer lines are keys of few words.
  const bool pass_answers = walked.size() > kMostSought &&
                            std::none_of(walked.begin(), walked.end(),
                                         [](const auto& word) { return AnswerLineMayBeKeyOf(word.first); });
  std::vector<std::string_view> needles;
  if (!pass_answers && walked.size() <= LineReader::kMostNeedles) {
    for (const auto& [word, found] : walked) needles.push_back(word);
  }
  KnowledgeRewrite* rewrite = rewrite_ ? &*rewrite_ : nullptr;
  if (!rewrite) KnowledgeFile.Rewind();
  auto next_line = [&]() -> const Line& {
    if (pass_answers) return rewrite ? rewrite->NextLine(kPassAnswers) : KnowledgeFile.ReadLine(kPassAnswers);
    return rewrite ? rewrite->NextLine(needles) : KnowledgeFile.ReadLine(needles);
  };
  uint64_t stop = 0;
  do {
    const Line& line = next_line();
    stop = line.begin;
    if (continued_ && !line.terminated) {
      // The file's last line goes on in the key line of the first block.
      continued_->assign(line.text);
      if (rewrite) rewrite->DropLine();
      break;
    }
    stop = line.end;
    if (size_t star = line.text.find('*'); star != std::string_view::npos) {
      auto opens = walked.find(TextBeforeColon(line.text.substr(star + 1)));
      if (opens != walked.end()) opens->second.openers.push_back({line.begin, line.end});
    }
    if (auto keyed = walked.find(LineKey(line.text)); keyed != walked.end()) {
      keyed->second.places.push_back(line.end);
      for (uint32_t i = 0; rewrite && i < keyed->second.uses; ++i) rewrite->InsertAfterLine(answer_);
    }
  } while (!KnowledgeFile.AtEnd());
  if (rewrite) rewrite->FinishWalk();
  return stop;
}

std::vector<uint64_t> LineLearning::ScanFile(std::string_view word, ReplyScan& scan,
                                             KnowledgeRewrite* rewrite) {
  // Only lines that hold the word can be keys of it, for the scan and for
  // the insertion alike, so the others are passed over while the scan is
  // not eligible; unless the answers inserted between them by earlier
  // words would make it eligible.
  const bool answers_open_scan = !answers_after_.empty() && scan.Opens(answer_);
  auto waiting = answers_after_.begin();
  auto put_answers_up_to = [&](uint64_t offset) {
    for (; waiting != answers_after_.end() && waiting->first <= offset; ++waiting) {
      for (uint32_t i = 0; i < waiting->second; ++i) {
        scan.ScanLine(answer_);
        if (rewrite) rewrite->InsertAt(waiting->first, answer_);
      }
    }
  };
  std::vector<uint64_t> places;
  if (!rewrite) KnowledgeFile.Rewind();
  do {
    const std::string_view needle = scan.eligible() || answers_open_scan ? std::string_view() : word;
    const Line& line = rewrite ? rewrite->NextLine(needle) : KnowledgeFile.ReadLine(needle);
    put_answers_up_to(line.begin);
    if (continued_ && !line.terminated) {
      // The file's last line goes on in the key line of the first block.
      continued_->assign(line.text);
      if (rewrite) rewrite->DropLine();
      break;
    }
    scan.ScanLine(line.text);
    if (LineKey(line.text) == word) {
      places.push_back(line.end);
      if (rewrite) rewrite->InsertAfterLine(answer_);
    }
  } while (!KnowledgeFile.AtEnd());
  put_answers_up_to(UINT64_MAX);
  if (rewrite) rewrite->FinishWalk();
  return places;
}

std::vector<size_t> LineLearning::ScanBlocks(std::string_view word, ReplyScan& scan) const {
  // The blocks of this line's new words follow the file.
  std::vector<size_t> places;
  for (size_t block = 0; block < blocks_.size(); ++block) {
    const std::string key_line = KeyLine(block);
    scan.ScanLine(key_line);
    if (LineKey(key_line) == word) places.push_back(block);
    for (std::string_view answer : blocks_[block].answers) scan.ScanLine(answer);
  }
  return places;
}

void LineLearning::Store() {
  if (mode_ == LearningMode::kReadOnly) {
    KnowledgeFile.Shut();
    return;
  }
  // Once an answer has been placed, only the rewrite can store the line.
  assert(rewrite_ || answers_after_.empty());
  bool knowledge_stored = true;  // or it could never be
  if (!ReserveRoomForWords(entries_.words)) {
    // Blocks without their entries would be learned again: nothing is stored.
    if (rewrite_) rewrite_->Rollback();
    KnowledgeFile.Shut();
    return;
  }
  if (rewrite_) {
    PutBlocks(rewrite_->FinishWalk(), continued_.value_or(std::string()), blocks_);
    knowledge_stored = rewrite_->Commit(entries_.words);
  } else {
    knowledge_stored = AppendBlocks(*lock_, blocks_, entries_.words);
  }
  KnowledgeFile.Shut();
  // The dictionary last: a word that it names always has its block.
  if (knowledge_stored && !entries_.words.empty()) AddWords(*lock_, entries_.words);
}

const LineLearning::Knowledge& LineLearning::OpenKnowledge() {
  if (knowledge_) return *knowledge_;
  Knowledge knowledge;
  KnowledgeFile.OpenForReading();
  knowledge.readable = KnowledgeFile.mode() == DataFile::Mode::kReading;
  if (KnowledgeFile.error() == kNotARegularFile) {
    knowledge.write_error = kNotARegularFile;
  } else {
    // A file that the process may not write is never replaced either.
    knowledge.writable = MayWrite(KnowledgeFile.name(), knowledge.write_error);
  }
  knowledge.ends_open = knowledge.readable && KnowledgeFile.EndsOpen();
  return knowledge_.emplace(knowledge);
}

std::string LineLearning::KeyLine(size_t block) const {
  std::string line = block == 0 && continued_ ? *continued_ : std::string();
  line.append("*").append(blocks_[block].word).append(":");
  return line;
}

void LineLearning::TraceInsertions(std::string_view word, size_t count) const {
  std::string trace = "Do knowledge base som napisal ";
  trace.append(sentence_).append(" ku ").append(word);
  for (size_t i = 0; i < count; ++i) WriteOutLine(trace);
}

}  // namespace zuvok
