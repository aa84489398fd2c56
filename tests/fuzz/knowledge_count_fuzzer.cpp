// Fuzzes the count of --stats, which sifts the knowledge file's bytes
// itself, against the lines' rules applied line by line (IsAnswerLine,
// KeyLineWord, EntryOfLine, GroupOf): a byte picks how far into the first
// read the files begin (so that their lines meet the ends of reads), then
// come the knowledge file and, after a NUL, the dictionary.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/inventory/inventory.h"
#include "store/knowledge/keys.h"
#include "store/knowledge/word_kind.h"
#include "support/scratch.h"

namespace {

using zuvok::fuzzing::Check;

// The lines of bytes by the line rules: CRs dropped, a last line without
// LF whole, an empty file one empty line.
std::vector<std::string> LinesOf(std::string_view bytes) {
  std::vector<std::string> lines(1);
  for (char byte : bytes) {
    if (byte == '\n') {
      lines.emplace_back();
    } else if (byte != '\r') {
      lines.back() += byte;
    }
  }
  if (lines.size() > 1 && lines.back().empty() && bytes.ends_with('\n')) lines.pop_back();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t shift = fuzzing::TakeByte(input);
  // Filler lines that are neither key nor answer lines, up to just before
  // the end of the first read; or none.
  std::string filler;
  if (shift & 0x80) {
    const size_t length = kCountReadSize - (shift & 0x7f);
    while (filler.size() + 8 <= length) filler += "filler.\n";
    filler += std::string(length - filler.size(), 'f');
  }
  const std::string knowledge = filler + std::string(fuzzing::TakeField(input));
  const std::string dictionary(input);
  testing::WriteRaw("zuvok.dat", knowledge);
  testing::WriteRaw("dicdt.dat", dictionary);
  DataFilesCount count;
  Check(CountDataFiles(count));

  std::map<std::string, WordKind> kinds;
  for (const std::string& line : LinesOf(dictionary)) {
    const DictionaryEntry entry = EntryOfLine(line);
    if (!entry.word.empty()) kinds[std::string(entry.word)] = entry.kind;
  }
  uint64_t groups[3] = {};
  for (const auto& [word, kind] : kinds) ++groups[static_cast<int>(GroupOf(kind))];
  uint64_t key_lines = 0, answer_lines = 0;
  std::map<std::string, uint64_t> answers;
  std::optional<std::string> block;
  for (const std::string& line : LinesOf(knowledge)) {
    if (IsAnswerLine(line)) {
      ++answer_lines;
      if (block) ++answers[*block];
    } else if (const std::optional<std::string_view> word = KeyLineWord(line)) {
      ++key_lines;
      block = word->empty() ? std::nullopt : std::optional<std::string>(*word);
    }
  }
  Check(count.new_words == groups[static_cast<int>(KindGroup::kNew)]);
  Check(count.answered_words == groups[static_cast<int>(KindGroup::kAnswered)]);
  Check(count.ignored_words == groups[static_cast<int>(KindGroup::kIgnored)]);
  Check(count.key_lines == key_lines && count.answer_lines == answer_lines);
  Check(count.knowledge_bytes == knowledge.size() && count.dictionary_bytes == dictionary.size());
  for (const WordAnswerCount& word : count.most_answered) Check(answers[word.word] == word.answers);
  size_t answered = 0;
  for (const auto& [word, n] : answers) answered += n > 0;
  Check(count.most_answered.size() == std::min(answered, kMostAnsweredWords));
  return 0;
}
