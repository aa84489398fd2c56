// Storing what users say.
#include "store/learning/line_learning.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>

#include "common/console.h"
#include "common/debug_flags.h"
#include "store/durable/file_set.h"
#include "store/files/file_system.h"
#include "store/knowledge/dictionary.h"
#include "store/knowledge/keys.h"
#include "store/knowledge/knowledge_index.h"
#include "store/knowledge/lines_at.h"
#include "store/knowledge/reply.h"
#include "store/learning/learning_core.h"

namespace zuvok {
namespace {

// Up to this many words a walk sifts for the words themselves; for more,
// for the lines that are not answers, whose sift costs the same whatever
// the words. Over 100 MiB of blocks of a few answers each (267,395 keys),
// lines of one, two and three words took 17 %, 12 % and 10 % less time
// sifting for the words, and five the same; over 167 MB of natural text
// (160,827 keys), one word took 6 % less, two the same and three 11 % more.
constexpr size_t kMostSought = 2;

// The longest answer line whose blocks the index follows.
constexpr size_t kLongestFollowed = 64 * 1024;

}  // namespace

LineLearning::LineLearning(std::string_view sentence, const WriteLock& lock)
    : mode_(LearningMode::kStore), lock_(&lock) {
  TakeLine(sentence);
}

LineLearning::LineLearning(std::string_view sentence, LearningMode) : mode_(LearningMode::kReadOnly) {
  TakeLine(sentence);
}

void LineLearning::TakeLine(std::string_view sentence) {
  sentence_ = sentence;
  answer_ = answers_.emplace_back(AnswerLineOf(sentence));
}

bool LineLearning::NextLine(std::string_view sentence) {
  // Only where the indexes gave this line's kinds, replies and places, and
  // serve every word of the next one; nothing is written before Store.
  if (dictionary_index_ == nullptr || index_ == nullptr || rewrite_ || continued_ ||
      mode_ != LearningMode::kStore) {
    return false;
  }
  for (std::string_view word : WordsOf(sentence)) {
    if (!KnowledgeIndex::Holds(word)) return false;
  }
  for (std::string_view word : entries_.words) {
    if (word.size() > KnowledgeIndex::kLongestWord) return false;  // the index cannot note it
  }
  // The kinds of the next line's words see this line's entries.
  dictionary_index_->NoteEntries(std::span(entries_.words).subspan(entries_noted_));
  entries_noted_ = entries_.words.size();
  TakeLine(sentence);
  return true;
}

void LineLearning::PlaceAnswer(uint64_t place) {
  // Right after the line it follows: before the answers of earlier lines.
  inserted_.PlaceFirst(place, answer_);
  inserted_stars_ = inserted_stars_ || MarkedKeyOf(answer_).has_value();
}

void LineLearning::PlaceInBlock(size_t block) {
  std::vector<std::string_view>& answers = blocks_[block].answers;
  answers.insert(answers.begin(), answer_);
  block_answer_stars_ = block_answer_stars_ || MarkedKeyOf(answer_).has_value();
}

bool LineLearning::LookUpInIndex(std::span<const std::string_view> words, DictionaryIndex& index,
                                 WordsLookup& lookup) {
  for (std::string_view word : words) {
    if (word.size() > KnowledgeIndex::kLongestWord) return false;  // never asked of it
  }
  if (dictionary_index_ == &index) {
    // A later line of the same learning: the version checked for the first,
    // with the entries of the lines before noted.
    for (std::string_view word : words) lookup.kinds.emplace(word, index.KindOf(word));
    lookup.read = true;
    return true;
  }
  DictionaryFile.OpenForReading();
  struct stat status;
  if (DictionaryFile.mode() != DataFile::Mode::kReading || !DictionaryFile.StatusNow(status)) {
    DictionaryFile.Shut();
    return false;  // the lookup tells why
  }
  const FileIdentity identity = FileIdentity::Of(status);
  if (!index.Knows(identity)) index.Build(DictionaryFile, identity);
  DictionaryFile.Shut();
  if (!index.Serves(identity)) return false;
  lookup.read = true;
  for (std::string_view word : words) lookup.kinds.emplace(word, index.KindOf(word));
  dictionary_index_ = &index;
  return true;
}

std::vector<WordKind> LineLearning::KindsAddingNewWords(std::span<const std::string_view> words,
                                                        DictionaryIndex* index) {
  WordsLookup lookup;
  if (!index || !LookUpInIndex(words, *index, lookup)) lookup = LookupWordKinds(words);
  entries_.read = lookup.read;
  if (!entries_.probed) entries_.open_line = std::move(lookup.open_line);
  std::vector<WordKind> kinds;
  kinds.reserve(words.size());
  size_t longest_word = 0;
  for (std::string_view word : words) longest_word = std::max(longest_word, word.size());
  std::string joined;
  for (std::string_view word : words) {
    // This line's entries count as read after the file's.
    const WordKind kind = lookup.read ? lookup.kinds.at(word) : 0;
    kinds.push_back(kind);
    if (!IsNew(kind)) continue;
    AddWord(word);
    if (!lookup.read || !entries_.taken) continue;
    // The first entry goes on from a last line without LF.
    const DictionaryEntry entry = AppendedEntryOf(
        entries_.words.size() == 1 ? std::string_view(entries_.open_line) : std::string_view(), word, joined,
        longest_word);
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
  NoteBlock(blocks_.size() - 1);
}

void LineLearning::NoteBlock(size_t block) {
  block_answer_stars_ = block_answer_stars_ || MarkedKeyOf(answer_).has_value();
  // Where the first key line is not known yet, or a word is too long to
  // keep twice more, the blocks are scanned through.
  if (continued_ || blocks_[block].word.size() > KnowledgeIndex::kLongestWord) {
    blocks_unnoted_ = true;
    return;
  }
  const std::string key_line = KeyLine(block);
  blocks_keyed_[std::string(LineKey(key_line))].push_back(block);
  if (const std::optional<std::string_view> key = MarkedKeyOf(key_line)) {
    blocks_opening_[std::string(*key)].push_back(block);
  }
}

void LineLearning::LearnWords(std::span<const std::string_view> words, std::span<const WordKind> kinds) {
  std::unordered_map<std::string_view, Walked> walked;
  size_t first_answer = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (!IsAnswerable(kinds[i])) continue;
    ++walked[words[i]].uses;
    first_answer = std::min(first_answer, i);
  }
  size_t entries_seen = EntriesBeforeLine(kinds);
  if (walked.empty()) {
    for (size_t i = 0; i < words.size(); ++i) TakeWord(words[i], kinds[i], entries_seen);
    return;
  }
  // The walk: the places of all the answers, which the random draws do not
  // change, written into the line's one rewrite, and the lines where each
  // word's reply scan can start. A last line without LF that the first
  // block continues is known before it.
  const Knowledge& knowledge = OpenKnowledge();
  const bool places_answers = knowledge.readable && knowledge.writable;
  if (places_answers && knowledge.ends_open) {
    for (size_t i = 0; i < first_answer; ++i) {
      if (IsNew(kinds[i])) {
        continued_.emplace();
        break;
      }
    }
  }
  uint64_t stop = 0;
  if (knowledge.readable) {
    if (places_answers && mode_ == LearningMode::kStore) rewrite_.emplace(*lock_, KnowledgeFile);
    stop = WalkForAnswers(walked);
  }
  // Then each word in turn, each reply scan reading again only the lines
  // after where it can start, in the file as the words before changed it.
  LinesAt lines(KnowledgeFile, stop);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!TakeWord(words[i], kinds[i], entries_seen)) continue;
    if (!knowledge.readable) {
      ReportFailure(KnowledgeFile);  // as for a missing file: no reply, nothing stored
      continue;
    }
    if (!knowledge.writable && mode_ == LearningMode::kStore)
      ReportFailure(KnowledgeFile.name(), knowledge.write_error);
    const Walked& word = walked.at(words[i]);
    AnswerWord(words[i], {lines, stop, inserted_, inserted_stars_}, word.openers, word.places,
               places_answers);
  }
}

void LineLearning::BuildIndex(KnowledgeIndex& index) {
  const Knowledge& knowledge = OpenKnowledge();
  struct stat status;
  if (!knowledge.readable || knowledge.ends_open || !KnowledgeFile.StatusNow(status)) return;
  const FileIdentity identity = FileIdentity::Of(status);
  if (!index.Knows(identity)) index.Build(KnowledgeFile, identity);
}

void LineLearning::LearnWordsIndexed(std::span<const std::string_view> words, std::span<const WordKind> kinds,
                                     KnowledgeIndex& index) {
  bool answers = false;
  bool held = true;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!IsAnswerable(kinds[i])) continue;
    answers = true;
    held = held && KnowledgeIndex::Holds(words[i]);
  }
  const Knowledge& knowledge = OpenKnowledge();
  // A later line of a batch (see NextLine) goes on with the version that
  // the first one checked: a change by another program since is found by
  // the rewrite, which then stores nothing.
  const bool later_line = answers_.size() > 1 && index_ == &index;
  struct stat status;
  if (!later_line) {
    if (!knowledge.readable || knowledge.ends_open || !held || !KnowledgeFile.StatusNow(status)) {
      LearnWords(words, kinds);
      return;
    }
    const FileIdentity identity = FileIdentity::Of(status);
    if (!answers) {
      // Only blocks, appended: the index follows them where it serves.
      if (index.Serves(identity)) index_ = &index;
      LearnWords(words, kinds);
      return;
    }
    if (!index.Knows(identity)) index.Build(KnowledgeFile, identity);
    if (!index.Serves(identity)) {
      LearnWords(words, kinds);
      return;
    }
  } else if (!answers) {
    LearnWords(words, kinds);  // only blocks
    return;
  }
  index_ = &index;
  places_from_index_ = true;
  // Each word in turn, as LearnWords goes after its walk, the openers and
  // places from the index instead.
  const uint64_t stop = index.size();
  if (!indexed_lines_ || indexed_lines_->end() != stop) indexed_lines_.emplace(KnowledgeFile, stop);
  LinesAt& lines = *indexed_lines_;
  std::vector<Opener> openers;
  std::vector<uint64_t> places;
  size_t entries_seen = EntriesBeforeLine(kinds);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!TakeWord(words[i], kinds[i], entries_seen)) continue;
    if (!knowledge.writable) ReportFailure(KnowledgeFile.name(), knowledge.write_error);
    index.Find(words[i], openers, places);
    AnswerWord(words[i], {lines, stop, inserted_, inserted_stars_}, openers, places, knowledge.writable);
  }
}

bool LineLearning::TakeWord(std::string_view word, WordKind kind, size_t& entries_seen) {
  TraceLookups(word, kind, entries_seen);
  if (IsNew(kind)) AppendKnowledgeBlock(word);
  answered_ = answered_ || IsAnswerable(kind);
  return IsAnswerable(kind);
}

void LineLearning::AnswerWord(std::string_view word, const FileAsChanged& file,
                              std::span<const Opener> openers, std::span<const uint64_t> places,
                              bool places_answers) {
  ReplyScan scan(word);
  ScanFromOpeners(scan, file, openers);
  const std::vector<size_t> block_places = ScanBlocks(word, scan);
  if (places_answers) {
    for (uint64_t place : places) PlaceAnswer(place);
    for (size_t block : block_places) PlaceInBlock(block);
  }
  if (DebugEnabled && lock_ != nullptr) TraceInsertions(word, places.size() + block_places.size());
}

void LineLearning::FollowInIndex(bool knowledge_stored) {
  if (index_ == nullptr) return;
  if (!rewritten_ && blocks_.empty()) return;  // the file was not written
  struct stat status;
  if (!knowledge_stored || ::stat(kKnowledgeFileName, &status) != 0) {
    index_->Forget();
    return;
  }
  // A line too long is not copied to be followed: the next line builds the
  // index anew.
  bool too_long = false;
  for (const std::string& answer : answers_) too_long = too_long || answer.size() > kLongestFollowed;
  for (const NewBlock& block : blocks_)
    too_long = too_long || block.word.size() > KnowledgeIndex::kLongestWord;
  if (too_long) {
    index_->Forget();
    return;
  }
  std::vector<std::string> key_lines;
  key_lines.reserve(blocks_.size());
  std::vector<std::string_view> appended;
  for (size_t block = 0; block < blocks_.size(); ++block) {
    appended.push_back(key_lines.emplace_back(KeyLine(block)));
    for (std::string_view answer : blocks_[block].answers) appended.push_back(answer);
  }
  index_->FollowRewrite(inserted_, appended, FileIdentity::Of(status));
}

uint64_t LineLearning::WalkForAnswers(std::unordered_map<std::string_view, Walked>& walked) {
  // Only lines that hold one of the words can be keys of it, for the scans
  // and for the insertion alike; and answer lines are keys of few words.
  WalkSift sift;
  sift.pass_answers = walked.size() > kMostSought &&
                      std::none_of(walked.begin(), walked.end(),
                                   [](const auto& word) { return AnswerLineMayBeKeyOf(word.first); });
  std::vector<std::string_view> needles;
  if (!sift.pass_answers && walked.size() <= LineReader::kMostNeedles) {
    for (const auto& [word, found] : walked) needles.push_back(word);
  }
  sift.needles = needles;
  KnowledgeRewrite* rewrite = rewrite_ ? &*rewrite_ : nullptr;
  const uint64_t stop = zuvok::WalkForAnswers(
      rewrite, sift, continued_ ? &*continued_ : nullptr, [&](const Line& line, std::string_view key) {
        if (const std::optional<std::string_view> marked = MarkedKeyOf(line.text)) {
          auto opens = walked.find(*marked);
          if (opens != walked.end()) opens->second.openers.push_back({line.begin, line.end});
        }
        if (auto keyed = walked.find(key); keyed != walked.end()) {
          keyed->second.places.push_back(line.end);
          for (uint32_t i = 0; rewrite && i < keyed->second.uses; ++i) rewrite->InsertAfterLine(answer_);
        }
      });
  if (rewrite) rewrite->FinishWalk();
  return stop;
}

std::vector<size_t> LineLearning::ScanBlocks(std::string_view word, ReplyScan& scan) const {
  // The blocks of this line's new words follow the file.
  std::vector<size_t> places;
  if (!continued_ && !blocks_unnoted_ && !block_answer_stars_) {
    // Only key lines hold a '*': while not eligible, the scan goes on at the
    // next block whose key line opens it.
    const std::string key(word);
    if (auto keyed = blocks_keyed_.find(key); keyed != blocks_keyed_.end()) places = keyed->second;
    auto opening = blocks_opening_.find(key);
    size_t next = 0;
    for (size_t block = 0; block < blocks_.size(); ++block) {
      if (!scan.eligible()) {
        if (opening == blocks_opening_.end()) break;
        const std::vector<size_t>& openers = opening->second;
        while (next < openers.size() && openers[next] < block) ++next;
        if (next == openers.size()) break;
        block = openers[next];
      }
      scan.ScanLine(KeyLine(block));
      for (std::string_view answer : blocks_[block].answers) {
        if (!scan.eligible()) break;  // an answer without a '*' opens nothing
        scan.ScanLine(answer);
      }
    }
    return places;
  }
  for (size_t block = 0; block < blocks_.size(); ++block) {
    const std::string key_line = KeyLine(block);
    scan.ScanLine(key_line);
    if (LineKey(key_line) == word) places.push_back(block);
    for (std::string_view answer : blocks_[block].answers) scan.ScanLine(answer);
  }
  return places;
}

bool LineLearning::Store() {
  if (mode_ == LearningMode::kReadOnly) {
    KnowledgeFile.Shut();
    return true;
  }
  // Once an answer has been placed, only the rewrite can store the line:
  // the walk's, or the one made here from the places the index gave.
  assert(rewrite_ || inserted_.empty() || places_from_index_);
  // A knowledge file that is there but that the process may not write takes
  // no block, and the dictionary names no word without its block.
  const bool names = !knowledge_ || !knowledge_->readable || knowledge_->writable;
  const std::span<const std::string_view> entries =
      names ? std::span<const std::string_view>(entries_.words) : std::span<const std::string_view>();
  const LearnedStored stored =
      StoreLearned(*lock_, entries, rewrite_, [&]() -> std::optional<KnowledgeChange> {
        if (places_from_index_ && answered_ && knowledge_ && knowledge_->writable) {
          // The copy, with the answers at the places that the index gave.
          rewrite_.emplace(*lock_, KnowledgeFile);
          for (const auto& [place, there] : inserted_) {
            for (std::string_view line : there) rewrite_->InsertAt(place, line);
          }
        }
        assert(rewrite_ || inserted_.empty());
        rewritten_ = rewrite_.has_value();
        return KnowledgeChange{continued_ ? std::string_view(*continued_) : std::string_view(), blocks_, {}};
      });
  FollowInIndex(stored.knowledge);
  // The entries noted ahead of the file are in it only where stored.
  if (dictionary_index_ && (!stored.knowledge || !entries_.words.empty())) {
    struct stat status;
    if (!names || !stored.entries || ::stat(kDictionaryFileName, &status) != 0) {
      dictionary_index_->Forget();
    } else {
      dictionary_index_->FollowAppend(entries_.words, FileIdentity::Of(status));
    }
  }
  return stored.knowledge;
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
  return AppendedKeyLine(continued_ ? std::string_view(*continued_) : std::string_view(), blocks_, block);
}

size_t LineLearning::EntriesBeforeLine(std::span<const WordKind> kinds) const {
  if (!entries_.taken) return 0;
  const size_t line_entries = static_cast<size_t>(std::count_if(kinds.begin(), kinds.end(), IsNew));
  return entries_.words.size() - line_entries;
}

void LineLearning::TraceLookups(std::string_view word, WordKind kind, size_t& entries_seen) const {
  if (!DebugEnabled) return;
  // What a lookup would read once the line's words before this one were
  // stored: the file, then their entries, the first continuing a last line
  // without LF. A known word is looked up twice, a new one adds its entry.
  const int lookups = IsNew(kind) ? 1 : 2;
  for (int i = 0; i < lookups; ++i) {
    const WordLookup lookup = LookupWordKind(word, entries_seen > 0);
    if (!lookup.read) continue;
    std::string joined;
    for (size_t entry = 0; entry < entries_seen; ++entry) {
      TraceDictionaryEntry(
          AppendedEntryOf(entry == 0 ? std::string_view(lookup.open_line) : std::string_view(),
                          entries_.words[entry], joined));
    }
  }
  if (IsNew(kind) && entries_.taken) ++entries_seen;
}

void LineLearning::TraceInsertions(std::string_view word, size_t count) const {
  std::string trace = "Do knowledge base som napisal ";
  trace.append(sentence_).append(" ku ").append(word);
  for (size_t i = 0; i < count; ++i) WriteOutLine(trace);
}

}  // namespace zuvok
