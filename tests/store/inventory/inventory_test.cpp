// What --stats counts and --show lists, read through the file layer with
// its skip ahead and the count's own sift of the bytes, against the lines'
// rules (keys, word_kind) applied to the same bytes split at LFs, on
// generated files with CRs, lines longer than a read, and stray lines.
#include "store/inventory/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/files/data_file.h"
#include "store/knowledge/dictionary.h"
#include "store/knowledge/keys.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::WriteRaw;

// Reads bytes the way the rules want them: a CR is dropped wherever it stands, not just before an
// LF, so "p\res:1\r\n" is the line "pes:1". An LF at the end of the file begins no further line.
std::vector<std::string> LinesOf(const std::string& file) {
  std::vector<std::string> lines;
  std::string line;
  for (char byte : file) {
    if (byte == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (byte != '\r') {
      line += byte;
    }
  }
  // A last piece without LF is still a line, and a file with no bytes gives one empty line rather
  // than none.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// What CountDataFiles and ReadAnswersOf must agree with for one pair of files.
struct Expected {
  DataFilesCount count;
  std::map<std::string, std::vector<std::string>> answers;  // of each word, in file order
};

// Works out the expected result the slow way, with whole files in memory and one line at a time,
// so that reads, refills and skips play no part in it. It still leans on EntryOfLine, GroupOf,
// IsAnswerLine and KeyLineWord, so a wrong rule in one of those would not show up here.
Expected ReadPlainly(const std::string& knowledge, const std::string& dictionary) {
  Expected expected;
  std::map<std::string, WordKind> kinds;
  for (const std::string& line : LinesOf(dictionary)) {
    const DictionaryEntry entry = EntryOfLine(line);
    // A later entry overwrites the kind of an earlier one, and the groups are counted after the
    // whole dictionary is read. With "slovo:1" and then "slovo:5" the word counts once, by its
    // kind 5. Lines that name no word count nowhere.
    if (!entry.word.empty()) kinds[std::string(entry.word)] = entry.kind;
  }
  for (const auto& [word, kind] : kinds) {
    switch (GroupOf(kind)) {
      case KindGroup::kNew:
        ++expected.count.new_words;
        break;
      case KindGroup::kAnswered:
        ++expected.count.answered_words;
        break;
      case KindGroup::kIgnored:
        ++expected.count.ignored_words;
        break;
    }
  }
  std::string block;
  bool in_block = false;
  for (const std::string& line : LinesOf(knowledge)) {
    // Asked before the key: an answer line may hold a '*' and a ':' of its own, as "-*mac:" does,
    // and must not open a block.
    if (IsAnswerLine(line)) {
      ++expected.count.answer_lines;
      // An answer line before the first key line, or after one with an empty word, is in the total
      // above but belongs to no word. The dash is not part of the answer.
      if (in_block) expected.answers[block].push_back(line.substr(1));
    } else if (std::optional<std::string_view> word = KeyLineWord(line)) {
      ++expected.count.key_lines;
      // A key line with an empty word still ends the block before it. A line that is neither a key
      // nor an answer leaves the block open, so the answers after a stray line go to the word
      // before it.
      in_block = !word->empty();
      block = *word;
      if (in_block) expected.answers[block];
    }
  }
  std::vector<WordAnswerCount> counts;
  for (const auto& [word, answers] : expected.answers) {
    // A word whose blocks hold no answers is no candidate. In the case with many blocks below, mac
    // has 4 answers and pes 3, while ahoj is left out.
    if (!answers.empty()) counts.push_back({word, answers.size()});
  }
  // The map yields words in byte order and the stable sort keeps that order among equal counts.
  // The tests compare place by place, so the order of ties is part of what is checked.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.answers > b.answers; });
  // The smaller of the two sizes, since resize to a larger one would add empty words.
  counts.resize(std::min(counts.size(), kMostAnsweredWords));
  expected.count.most_answered = counts;
  expected.count.dictionary_bytes = dictionary.size();
  expected.count.knowledge_bytes = knowledge.size();
  return expected;
}

// Words that look like other parts of a line: a leading '-' or '*', a ':' that ends a word early,
// and "ahoj" as the beginning of "ahojte". The first test also asks for the answers of each of
// them.
const std::vector<std::string> kWords = {"pes",  "ahoj", "mac", "-pes",  "p:s",
                                         "ne*m", "*pes", "x-y", "ahojte"};

std::string AnyWord(std::mt19937& random) { return kWords[random() % kWords.size()]; }

std::string Knowledge(std::mt19937& random, size_t blocks) {
  std::string file;
  // Five draws in eight give a plain key line. The other three give a key line with text around
  // it, one without its ':', and a stray line.
  for (size_t i = 0; i < blocks; ++i) {
    switch (random() % 8) {
      case 0:
        file += "  *" + AnyWord(random) + ":x\n";  // blanks before, text after
        break;
      case 1:
        file += "*" + AnyWord(random) + (random() % 2 ? "\r\n" : "\n");  // names no word
        break;
      case 2:
        file += AnyWord(random) + " a stray line\n";
        break;
      default:
        file += "*" + AnyWord(random) + ":\n";
    }
    for (size_t answers = random() % 4; answers > 0; --answers) {
      std::string line = "-" + AnyWord(random) + " *" + AnyWord(random) + ": a:b";
      // Now and then an answer is longer than half the file buffer, so two such lines cannot fit
      // in it together.
      if (random() % 60 == 0) line += std::string(DataFile::kBufferSize / 2 + random() % 5000, 'h');
      file += line + (random() % 7 == 0 ? "\r\n" : "\n");
    }
  }
  if (random() % 3 == 0) file += "-no line end";
  return file;
}

std::string Dictionary(std::mt19937& random) {
  static const std::vector<std::string> kKinds = {"1", "2", "0", "-1", "4", "$1F", "1\r", "x"};
  std::string file;
  for (size_t entries = random() % 12; entries > 0; --entries) {
    file += AnyWord(random) + ":" + kKinds[random() % kKinds.size()] + "\n";
  }
  // Two lines that name no word, the second in spite of its number.
  if (random() % 5 == 0) file += "no colon\n:7\n";
  return file;
}

class InventoryTest : public testing::ProgramTest {};

TEST_F(InventoryTest, AsAPlainReadingOfTheLines) {
  // The seed is fixed and both files of a round come from this one generator, so one more draw
  // anywhere changes the files of the rounds after it.
  std::mt19937 random(20261224);
  for (int round = 0; round < 100; ++round) {
    const std::string knowledge = Knowledge(random, random() % 40);
    const std::string dictionary = Dictionary(random);
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", dictionary);
    const Expected expected = ReadPlainly(knowledge, dictionary);
    const std::string label = "round " + std::to_string(round);

    DataFilesCount count;
    ASSERT_TRUE(CountDataFiles(count)) << label;
    EXPECT_EQ(count.new_words, expected.count.new_words) << label;
    EXPECT_EQ(count.answered_words, expected.count.answered_words) << label;
    EXPECT_EQ(count.ignored_words, expected.count.ignored_words) << label;
    EXPECT_EQ(count.key_lines, expected.count.key_lines) << label;
    EXPECT_EQ(count.answer_lines, expected.count.answer_lines) << label;
    EXPECT_EQ(count.dictionary_bytes, expected.count.dictionary_bytes) << label;
    EXPECT_EQ(count.knowledge_bytes, expected.count.knowledge_bytes) << label;
    // Stops here on a mismatch, because the loop below indexes both lists by the size of the
    // first.
    ASSERT_EQ(count.most_answered.size(), expected.count.most_answered.size()) << label;
    for (size_t i = 0; i < count.most_answered.size(); ++i) {
      EXPECT_EQ(count.most_answered[i].word, expected.count.most_answered[i].word) << label << ", " << i;
      EXPECT_EQ(count.most_answered[i].answers, expected.count.most_answered[i].answers)
          << label << ", " << i;
    }

    for (const std::string& word : kWords) {
      std::vector<std::string> answers;
      ASSERT_TRUE(ReadAnswersOf(word, [&](std::string_view answer) { answers.emplace_back(answer); }));
      auto found = expected.answers.find(word);
      EXPECT_EQ(answers, found == expected.answers.end() ? std::vector<std::string>() : found->second)
          << label << ", " << word;
    }
  }
}

// Lines of answers that fill size bytes (at least 2).
std::string Filler(size_t size) {
  // The result is exactly size bytes, which is what places the tails below. Filler(150) gives two
  // lines of 70 and a last one of 10: a dash, 8 letters and the LF. Below 2 the length of the last
  // line would wrap around.
  std::string filler;
  for (; size >= 70 + 8; size -= 70) filler += "-" + std::string(68, 'v') + "\n";
  return filler + "-" + std::string(size - 2, 'w') + "\n";
}

TEST_F(InventoryTest, LinesWhereAReadEndsAndOtherEdges) {
  struct Case {
    std::string label;
    std::string knowledge;
    std::string dictionary;
  };
  std::vector<Case> cases = {
      {"only answer lines", "-a\n-b\n\r-c\n-d", "a:1\n"},
      {"a last line without LF", "*pes:\n-a\n*pes:\n-b", "pes:1"},
      {"a last key line without ':'", "*pes:\n-a\n*pes", "pes:1\n"},
      {"CRs in lines", "\r\r*p\res:\r\n-\r\n\r-x\n-\ry\r\n\r\n*\r:\n-z\n", "p\res:4\r\npes:0\r\n"},
      {"CR LF line ends, a key line without ':' among them", "*pes:\r\n-a\r\n*mac\r\n-b\r\n*pes:\r\n-c\r\n",
       "pes:1\r\nmac:1\r\n"},
      {"stars and dashes inside lines", "x*pes:a*b:\n-*mac:\n -a\n*mac:*pes:\n--\n", "mac:2\n"},
      {"a word with many blocks, out of the dictionary's order",
       "*mac:\n-1\n*pes:\n-2\n-3\n*mac:\n-4\n*ahoj:\n*pes:\n-5\n*mac:\n-6\n-7\n", "pes:1\nahoj:1\nmac:1\n"},
  };
  // The bytes of a key line, of a CR that begins a line (and a long one
  // after it), of a '*' in an answer line and of dictionary lines, at every
  // place of the end of a read, and of the 64 bytes that are counted at
  // once.
  const std::string knowledge_tail = "*slovo:\n-a\n\r-" + std::string(70, 'b') + "\n-c*d:\n*pes:\n-e\n";
  // A CR inside a word, a word named twice with different kinds, and last a line without ':' that
  // must not change the kind of slovo.
  const std::string dictionary_tail = "slovo:1\npe\rs:2\nslovo:5\nslovo\n";
  for (size_t cut = 1; cut < knowledge_tail.size(); ++cut) {
    // The filler is shorter than a read by cut bytes, so the first read takes that many bytes of
    // the tail: with cut 3 it ends after "*sl". The dictionary's tail has 29 bytes, so its cut
    // begins again at 0 when cut reaches 29.
    cases.push_back({"cut " + std::to_string(cut), Filler(kCountReadSize - cut) + knowledge_tail,
                     Filler(DataFile::kBufferSize - cut % dictionary_tail.size()) + dictionary_tail});
  }
  // Many words: the dictionary's entries reach the table many at a time,
  // and a word named again later takes the later kind.
  std::string many_knowledge, many_dictionary;
  for (int i = 0; i < 5000; ++i) {
    const std::string word = "w" + std::to_string(i);
    // The kinds run from -2 to 4, which covers the three groups.
    many_dictionary += word + ":" + std::to_string(i % 7 - 2) + (i % 11 ? "\n" : "\r\n");
    // The dashes form one line, so a word has one answer or none. The most answered words are then
    // all tied at 1, and their byte order alone decides the list.
    many_knowledge += "*" + word + ":\n" + std::string(i % 4, '-') + (i % 4 ? "\n" : "");
  }
  // Every third word is named again as ignored: w3 had kind 1 and ends with 5.
  for (int i = 0; i < 5000; i += 3) many_dictionary += "w" + std::to_string(i) + ":5\n";
  cases.push_back({"many words", many_knowledge, many_dictionary});
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", c.knowledge);
    WriteRaw("dicdt.dat", c.dictionary);
    const Expected expected = ReadPlainly(c.knowledge, c.dictionary);
    DataFilesCount count;
    ASSERT_TRUE(CountDataFiles(count)) << c.label;
    EXPECT_EQ(count.new_words, expected.count.new_words) << c.label;
    EXPECT_EQ(count.answered_words, expected.count.answered_words) << c.label;
    EXPECT_EQ(count.ignored_words, expected.count.ignored_words) << c.label;
    EXPECT_EQ(count.key_lines, expected.count.key_lines) << c.label;
    EXPECT_EQ(count.answer_lines, expected.count.answer_lines) << c.label;
    ASSERT_EQ(count.most_answered.size(), expected.count.most_answered.size()) << c.label;
    for (size_t i = 0; i < count.most_answered.size(); ++i) {
      EXPECT_EQ(count.most_answered[i].word, expected.count.most_answered[i].word) << c.label << ", " << i;
      EXPECT_EQ(count.most_answered[i].answers, expected.count.most_answered[i].answers)
          << c.label << ", " << i;
    }
  }
}

TEST_F(InventoryTest, TheKindOfAWord) {
  struct Case {
    std::string dictionary;
    std::string word;
    std::optional<WordKind> kind;
  };
  // A word must match from the start of its line up to the first ':', so neither "ahojte" nor
  // "xahoj" is ahoj, and "a:b" can never be found. A word that is not there gives nullopt, which
  // differs from the kind 0.
  const Case cases[] = {
      {"ahoj:1\nahoj:4\n", "ahoj", 4},      {"ahoj:1\r\nahoj:0", "ahoj", 0},
      {"ahojte:1\n", "ahoj", std::nullopt}, {"ahoj:5:1\n", "ahoj", 5},
      {"a:b:3\n", "a:b", std::nullopt},     {"", "ahoj", std::nullopt},
      {"xahoj:2\nahoj:-3x\n", "ahoj", 3},
  };
  for (const Case& c : cases) {
    WriteRaw("dicdt.dat", c.dictionary);
    // Starts false, so a true afterwards was set by the call. An empty dictionary counts as read
    // as well.
    bool read = false;
    EXPECT_EQ(DictionaryKindOf(c.word, read), c.kind) << c.dictionary;
    EXPECT_TRUE(read) << c.dictionary;
  }
}

}  // namespace
}  // namespace zuvok
