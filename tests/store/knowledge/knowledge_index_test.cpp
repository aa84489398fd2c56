// The indexes of the knowledge file and the dictionary over their one word
// table: what each finds against the rules of the lines, each built and
// forgotten while the other serves, growth across rehashes within the
// memory they are meant to cost, and offsets beyond 4 GiB in an entry and
// beside it.
#include "store/knowledge/knowledge_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/files/data_file.h"
#include "store/knowledge/keys.h"
#include "store/knowledge/word_table.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ReadRaw;
using testing::WriteRaw;

FileIdentity IdentityOf(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(::stat(name.c_str(), &status), 0) << name;
  return FileIdentity::Of(status);
}

template <typename Index>
void BuildFrom(const std::string& name, Index& index) {
  DataFile file;
  file.Bind(name);
  file.OpenForReading();
  index.Build(file, IdentityOf(name));
  file.Shut();
}

// What a word's lines are, as the index gives them or as the rules of the
// lines make them.
struct WordLines {
  std::vector<std::pair<uint64_t, uint64_t>> openers;
  std::vector<uint64_t> places;
  bool operator==(const WordLines&) const = default;
};

std::string Show(const WordLines& lines) {
  std::string shown = "openers";
  for (const auto& [begin, end] : lines.openers)
    shown += " " + std::to_string(begin) + "-" + std::to_string(end);
  shown += ", places";
  for (uint64_t place : lines.places) shown += " " + std::to_string(place);
  return shown;
}

WordLines Found(const KnowledgeIndex& index, std::string_view word) {
  std::vector<Opener> openers;
  std::vector<uint64_t> places;
  index.Find(word, openers, places);
  WordLines lines;
  for (const Opener& opener : openers) lines.openers.emplace_back(opener.begin, opener.end);
  lines.places = places;
  return lines;
}

// The lines of text (each with its LF) that open the scan of each of words
// and take its answers, line by line as keys.h reads them; nothing for a
// word that cannot be asked of an index.
std::map<std::string, WordLines, std::less<>> ByTheRules(std::string_view text,
                                                         const std::vector<std::string>& words) {
  std::map<std::string, WordLines, std::less<>> lines;
  for (const std::string& word : words) lines[word];
  for (uint64_t begin = 0; begin < text.size();) {
    const size_t lf = text.find('\n', begin);
    const std::string_view line = text.substr(begin, lf - begin);
    const uint64_t end = lf + 1;
    if (const std::optional<std::string_view> key = MarkedKeyOf(line); key && KnowledgeIndex::Holds(*key)) {
      if (auto word = lines.find(*key); word != lines.end()) word->second.openers.emplace_back(begin, end);
    }
    if (const std::string_view key = LineKey(line); KnowledgeIndex::Holds(key)) {
      if (auto word = lines.find(key); word != lines.end()) word->second.places.push_back(end);
    }
    begin = end;
  }
  return lines;
}

class KnowledgeIndexTest : public testing::ProgramTest {
 protected:
  // Every word of words as the index finds it in zuvok.dat and as the rules
  // find it there.
  void ExpectAsTheRules(const KnowledgeIndex& index, const std::vector<std::string>& words,
                        const std::string& label) {
    ASSERT_TRUE(index.Serves(IdentityOf("zuvok.dat"))) << label;
    const auto by_the_rules = ByTheRules(ReadRaw("zuvok.dat"), words);
    for (const std::string& word : words) {
      const WordLines found = Found(index, word), expected = by_the_rules.at(word);
      EXPECT_EQ(found, expected) << label << ", word \"" << word << "\": " << Show(found) << " for "
                                 << Show(expected);
    }
  }
};

TEST_F(KnowledgeIndexTest, FindsWhatTheRulesOfTheLinesFind) {
  const std::string wide(20'000, 'x');  // a line too long for an entry
  const std::string too_long(KnowledgeIndex::kLongestWord + 1, 'w');
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"blocks", "*alpha:\n-one\n*beta:\n-two\n-three\n"},
      {"a word with several lines", "*alpha:\n-x *alpha: y\n-z\n*beta:\n*alpha:\n-w\n"},
      {"a '*' after the first byte", "x*alpha:\n-a\n"},
      {"two marks", "**alpha:\n*alpha:*beta:\n"},
      {"keys that are no words", "*al pha:\n*:\n*ab:\n*alpha\n*-alpha:\n*" + too_long + ":\n"},
      {"lines that are their own keys", "plainword\nplain line\nalpha\n-alpha\n"},
      {"an answer before any key", "-first *beta:\n*beta:\n"},
      {"a line too long for an entry", "*alpha:\n-" + wide + " *alpha:\n*beta:\n-" + wide + " *gamma:\n"},
      {"the same key line twice", "*alpha:\n*alpha:\n*alpha:\n"},
  };
  const std::vector<std::string> words = {"alpha",  "beta", "gamma",  "*alpha",     "plainword", "x*alpha",
                                          "al pha", "ab",   "-alpha", "plain line", too_long};
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", c.text);
    KnowledgeIndex index;
    BuildFrom("zuvok.dat", index);
    ExpectAsTheRules(index, words, c.label);
  }
}

TEST_F(KnowledgeIndexTest, EachSideIsBuiltAndForgottenWhileTheOtherServes) {
  // Beta's lines stand beside its entry, and the words before it go when
  // the dictionary is built anew.
  WriteRaw("zuvok.dat", "*alpha:\n-a\n*beta:\n-b\n-c *beta:\n");
  WriteRaw("dicdt.dat", "alpha:1\ngamma:5\n");
  FileIndexes indexes;
  BuildFrom("dicdt.dat", indexes.dictionary);
  BuildFrom("zuvok.dat", indexes.knowledge);
  const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta"};
  auto expect = [&](const std::vector<WordKind>& kinds, size_t knowledge_words, size_t dictionary_words,
                    size_t together, const std::string& label) {
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(indexes.dictionary.KindOf(words[i]), kinds[i]) << label << ", the kind of " << words[i];
    }
    EXPECT_EQ(indexes.knowledge.Words(), knowledge_words) << label;
    EXPECT_EQ(indexes.dictionary.Words(), dictionary_words) << label;
    EXPECT_EQ(indexes.Words(), together) << label;
    if (indexes.knowledge.Serves(IdentityOf("zuvok.dat"))) ExpectAsTheRules(indexes.knowledge, words, label);
  };
  // Words in one side only: gamma is named only, beta has lines only.
  expect({1, 0, 5, 0}, 2, 2, 3, "both built");

  WriteRaw("dicdt.dat", "beta:2\n");
  BuildFrom("dicdt.dat", indexes.dictionary);
  ASSERT_TRUE(indexes.dictionary.Serves(IdentityOf("dicdt.dat")));
  expect({0, 2, 0, 0}, 2, 1, 2, "another dictionary built");

  indexes.dictionary.Forget();
  EXPECT_FALSE(indexes.dictionary.Knows(IdentityOf("dicdt.dat")));
  expect({0, 0, 0, 0}, 2, 0, 2, "the dictionary forgotten");

  BuildFrom("dicdt.dat", indexes.dictionary);
  WriteRaw("zuvok.dat", "*gamma:\n-g\n*delta:\n");
  BuildFrom("zuvok.dat", indexes.knowledge);
  ASSERT_TRUE(indexes.dictionary.Serves(IdentityOf("dicdt.dat")));
  expect({0, 2, 0, 0}, 2, 1, 3, "another knowledge file built");

  indexes.knowledge.Forget();
  EXPECT_FALSE(indexes.knowledge.Knows(IdentityOf("zuvok.dat")));
  EXPECT_EQ(Found(indexes.knowledge, "gamma"), WordLines()) << "the knowledge file forgotten";
  expect({0, 2, 0, 0}, 0, 1, 1, "the knowledge file forgotten");

  indexes.dictionary.Forget();
  expect({0, 0, 0, 0}, 0, 0, 0, "both forgotten");
  EXPECT_EQ(indexes.MemoryBytes(), 0u);
}

// Lines added to text as a rewrite adds them: those of inserted after the
// line that ends at each place, then appended.
std::string Rewritten(const std::string& text, const InsertedLines& inserted,
                      const std::vector<std::string_view>& appended) {
  std::string out;
  uint64_t copied = 0;
  for (const auto& [place, lines] : inserted) {
    out.append(text, copied, place - copied);
    copied = place;
    for (std::string_view line : lines) out.append(line).append("\n");
  }
  out.append(text, copied);
  for (std::string_view line : appended) out.append(line).append("\n");
  return out;
}

TEST_F(KnowledgeIndexTest, AFailedFollowForgetsOneSideOnly) {
  WriteRaw("zuvok.dat", "*alpha:\n-a\n");
  WriteRaw("dicdt.dat", "alpha:1\n");
  FileIndexes indexes;
  BuildFrom("zuvok.dat", indexes.knowledge);
  BuildFrom("dicdt.dat", indexes.dictionary);
  // The dictionary grew by more than the entries said.
  const std::vector<std::string_view> entries = {"beta"};
  indexes.dictionary.NoteEntries(entries);
  EXPECT_EQ(indexes.dictionary.KindOf("beta"), kLearnedKind);
  WriteRaw("dicdt.dat", "alpha:1\nbeta:1\nzeta:1\n");
  indexes.dictionary.FollowAppend(entries, IdentityOf("dicdt.dat"));
  EXPECT_FALSE(indexes.dictionary.Knows(IdentityOf("dicdt.dat")));
  EXPECT_EQ(indexes.dictionary.KindOf("alpha"), 0);
  EXPECT_EQ(indexes.dictionary.KindOf("beta"), 0);
  ExpectAsTheRules(indexes.knowledge, {"alpha", "beta"}, "after the dictionary's failed follow");

  BuildFrom("dicdt.dat", indexes.dictionary);
  // The knowledge file's rewrite came out of another size.
  const InsertedLines inserted = {{8, {"-b"}}};
  WriteRaw("zuvok.dat", Rewritten("*alpha:\n-a\n", inserted, {"*zeta:"}) + "-more\n");
  indexes.knowledge.FollowRewrite(inserted, std::vector<std::string_view>{"*zeta:"}, IdentityOf("zuvok.dat"));
  EXPECT_FALSE(indexes.knowledge.Knows(IdentityOf("zuvok.dat")));
  EXPECT_EQ(Found(indexes.knowledge, "zeta"), WordLines());
  ASSERT_TRUE(indexes.dictionary.Serves(IdentityOf("dicdt.dat")));
  EXPECT_EQ(indexes.dictionary.KindOf("zeta"), 1);
  EXPECT_EQ(indexes.dictionary.KindOf("beta"), 1);
}

// A word of the generated files: of 3 to 15 bytes, all distinct.
std::string WordNumbered(size_t n) {
  std::string word = "wd" + std::to_string(n);
  word.append(n % 11, static_cast<char>('a' + n % 26));
  return word;
}

TEST_F(KnowledgeIndexTest, GrowsAcrossRehashesWithinItsMemory) {
  // Blocks of words, some with an answer that opens another word's scan.
  constexpr size_t kBuilt = 30'000, kFollowed = 40'000, kPerLine = 1'000;
  std::string knowledge, dictionary;
  size_t word_bytes = 0, spilled = 0;
  for (size_t n = 0; n < kBuilt; ++n) {
    knowledge += KeyLineOf(WordNumbered(n)) + "\n-answer\n";
    word_bytes += WordNumbered(n).size();
    // Words with two lines, whose lines stand beside their entries.
    if (n % 7 == 0) knowledge += "-see *" + WordNumbered(n / 2) + ": too\n";
    if (n % 7 == 0) spilled += 2;
    dictionary += WordNumbered(n) + ":" + std::to_string(n % 6) + "\n";
  }
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
  FileIndexes indexes;
  BuildFrom("zuvok.dat", indexes.knowledge);
  BuildFrom("dicdt.dat", indexes.dictionary);
  ASSERT_TRUE(indexes.dictionary.Serves(IdentityOf("dicdt.dat")));
  std::vector<std::string> words;
  for (size_t n = 0; n < kBuilt + kFollowed; n += 97) words.push_back(WordNumbered(n));
  ExpectAsTheRules(indexes.knowledge, words, "built");
  // The bytes of the words, an entry of 16 bytes a word, 16 bytes a
  // spilled line, grown by an eighth at most, and slots at least half full.
  auto expect_memory = [&](const std::string& label) {
    const size_t words = indexes.Words();
    const double most =
        1.125 * static_cast<double>(word_bytes + 16 * words + 16 * spilled) + 8.0 * words + 1024;
    EXPECT_LE(static_cast<double>(indexes.MemoryBytes()), most) << label << ", " << words << " words";
  };
  expect_memory("built");

  // Lines that each insert an answer after every 50th key line and append
  // new blocks, as rewrites do: the table grows while it serves.
  for (size_t next = kBuilt; next < kBuilt + kFollowed; next += kPerLine) {
    InsertedLines inserted;
    std::vector<std::string> owned, named;
    for (size_t n = next; n < next + kPerLine; ++n) {
      owned.push_back(KeyLineOf(WordNumbered(n)));
      named.push_back(WordNumbered(n));
      word_bytes += named.back().size();
    }
    // The one word with a line after its key line.
    owned.push_back("-a new answer *" + WordNumbered(next - 1) + ": that opens");
    spilled += 2;
    std::vector<std::string_view> appended(owned.begin(), owned.end());
    const std::string text = ReadRaw("zuvok.dat");
    const std::string answer = "-answer " + std::to_string(next);
    for (uint64_t at = 0, line = 0; at < text.size(); at = text.find('\n', at) + 1, ++line) {
      if (line % 50 == 0) inserted.PlaceFirst(text.find('\n', at) + 1, answer);
    }
    const std::vector<std::string_view> entries(named.begin(), named.end());
    indexes.dictionary.NoteEntries(entries);
    WriteRaw("zuvok.dat", Rewritten(text, inserted, appended));
    indexes.knowledge.FollowRewrite(inserted, appended, IdentityOf("zuvok.dat"));
    ASSERT_TRUE(indexes.knowledge.Serves(IdentityOf("zuvok.dat"))) << "after " << next;
    for (std::string_view word : entries) dictionary += LearnedEntryLineOf(word) + "\n";
    WriteRaw("dicdt.dat", dictionary);
    indexes.dictionary.FollowAppend(entries, IdentityOf("dicdt.dat"));
    ASSERT_TRUE(indexes.dictionary.Serves(IdentityOf("dicdt.dat"))) << "after " << next;
  }
  ExpectAsTheRules(indexes.knowledge, words, "followed");
  for (const std::string& word : words) {
    const size_t n = std::stoul(word.substr(2));
    const WordKind kind = n < kBuilt ? static_cast<WordKind>(n % 6) : kLearnedKind;
    EXPECT_EQ(indexes.dictionary.KindOf(word), kind) << word;
  }
  EXPECT_EQ(indexes.knowledge.Words(), kBuilt + kFollowed);
  EXPECT_EQ(indexes.dictionary.Words(), kBuilt + kFollowed);
  expect_memory("followed");

  // A fresh pass finds what the one that was kept finds.
  KnowledgeIndex fresh;
  BuildFrom("zuvok.dat", fresh);
  for (const std::string& word : words) EXPECT_EQ(Found(fresh, word), Found(indexes.knowledge, word)) << word;
}

TEST_F(KnowledgeIndexTest, ASparseFileBeyond4GiB) {
  // Key lines at the start and beyond 4 GiB, and between them lines of
  // zeros that the file system does not store (a hole), of 512 KiB each.
  constexpr uint64_t k4GiB = uint64_t{1} << 32, kLine = 512 * 1024, kBeyond = k4GiB + 4096;
  const std::string head = "*alpha:\n-a\n", tail = "\n*beta:\n-b *alpha: c\n*alpha:\n";
  const int fd = ::open("zuvok.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  bool written = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  for (uint64_t at = kLine; written && at < kBeyond; at += kLine) {
    written = ::pwrite(fd, "\n", 1, static_cast<off_t>(at)) == 1;
  }
  written = written && ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kBeyond)) ==
                           static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!written) GTEST_SKIP() << "no sparse file of 4 GiB here";
  KnowledgeIndex index;
  BuildFrom("zuvok.dat", index);
  ASSERT_TRUE(index.Serves(IdentityOf("zuvok.dat")));
  const uint64_t beta = kBeyond + 1, answer = beta + 7, alpha = answer + 13, end = alpha + 8;
  EXPECT_EQ(Found(index, "alpha"), (WordLines{{{0, 8}, {answer, alpha}, {alpha, end}}, {8, end}}));
  EXPECT_EQ(Found(index, "beta"), (WordLines{{{beta, answer}}, {answer}}));

  // A block appended, as a rewrite appends it.
  const int appending = ::open("zuvok.dat", O_WRONLY | O_APPEND);
  ASSERT_GE(appending, 0);
  ASSERT_EQ(::write(appending, "*gamma:\n", 8), 8);
  ::close(appending);
  index.FollowRewrite({}, std::vector<std::string_view>{"*gamma:"}, IdentityOf("zuvok.dat"));
  ASSERT_TRUE(index.Serves(IdentityOf("zuvok.dat")));
  EXPECT_EQ(Found(index, "gamma"), (WordLines{{{end, end + 8}}, {end + 8}}));
  EXPECT_EQ(Found(index, "alpha"), (WordLines{{{0, 8}, {answer, alpha}, {alpha, end}}, {8, end}}));
}

TEST(PackedLineTest, KeepsOffsetsBeyond4GiBWhole) {
  constexpr uint64_t k4GiB = uint64_t{1} << 32;
  struct Case {
    IndexedLine line;
    bool fits;
  } cases[] = {
      {{0, 1, true, false}, true},
      {{7, 9, false, true}, true},
      {{k4GiB - 1, 12, true, true}, true},
      {{k4GiB, 12, true, true}, true},
      {{k4GiB * 3 + 12345, PackedLine::kSizeMask, true, false}, true},
      {{PackedLine::kBeginMask, 1, false, true}, true},
      {{PackedLine::kBeginMask + 1, 1, true, true}, false},
      {{5, PackedLine::kSizeMask + 1, true, true}, false},
      {{5, 8, false, false}, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.line.begin) + "+" + std::to_string(c.line.size);
    ASSERT_EQ(PackedLine::Fits(c.line), c.fits) << label;
    if (!c.fits) continue;
    const uint64_t bits = PackedLine::Pack(c.line);
    EXPECT_NE(bits, 0u) << label;
    EXPECT_EQ(bits & PackedLine::kSpilled, 0u) << label;
    EXPECT_EQ(PackedLine::Unpack(bits), c.line) << label;
  }
}

TEST(WordTableTest, LinesBeyond4GiBInTheirEntriesAndSpilled) {
  constexpr uint64_t k4GiB = uint64_t{1} << 32;
  WordTable table;
  const uint32_t alpha = table.Add("alpha"), beta = table.Add("beta"), gamma = table.Add("gamma");
  ASSERT_EQ(table.Add("alpha"), alpha);
  const IndexedLine a{k4GiB + 7, 8, true, true};
  const IndexedLine b{PackedLine::kBeginMask + 3, 7, true, true};
  const IndexedLine g1{5 * k4GiB, 8, true, true}, g2{5 * k4GiB + 8, 20, true, false};
  table.AddLine(alpha, a, table.spilled());
  table.AddLine(beta, b, table.spilled());
  table.AddLine(gamma, g1, table.spilled());
  table.AddLine(gamma, g2, table.spilled());
  table.SortSpilled();
  auto lines_of = [&](uint32_t word) {
    std::vector<IndexedLine> lines;
    table.LinesOf(word, lines);
    return lines;
  };
  EXPECT_EQ(lines_of(alpha), std::vector<IndexedLine>{a});
  EXPECT_EQ(lines_of(beta), std::vector<IndexedLine>{b});
  EXPECT_EQ(lines_of(gamma), (std::vector<IndexedLine>{g1, g2}));

  // Bytes inserted before the lines of gamma and at 4 GiB: alpha's line no
  // longer fits its entry.
  const uint64_t by = PackedLine::kBeginMask - k4GiB;
  std::vector<SpilledLine> added;
  table.ShiftLines([&](uint64_t begin) { return begin >= k4GiB ? begin + by : begin; }, added);
  table.MergeSpilled(added);
  auto moved = [&](IndexedLine line) {
    line.begin += by;
    return line;
  };
  EXPECT_EQ(lines_of(alpha), std::vector<IndexedLine>{moved(a)});
  EXPECT_EQ(lines_of(beta), std::vector<IndexedLine>{moved(b)});
  EXPECT_EQ(lines_of(gamma), (std::vector<IndexedLine>{moved(g1), moved(g2)}));
}

}  // namespace
}  // namespace zuvok
