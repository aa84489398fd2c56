// The word dictionary: reading entries, lookup and adding words.
#include "store/knowledge/dictionary.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "common/debug_flags.h"
#include "store/durable/file_set.h"
#include "store/knowledge/dictionary_scan.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::CaptureStdout;
using testing::FileExists;
using testing::ReadRaw;
using testing::WriteRaw;

class DictionaryTest : public testing::ProgramTest {};

// Appends an entry of any kind, as an editor would.
void AppendEntry(std::string_view word, WordKind kind) {
  // Rewrites the whole file with the entry at its end. The content before it must end with an LF,
  // or the entry would become part of the last line.
  testing::WriteRaw("dicdt.dat",
                    testing::ReadRaw("dicdt.dat") + std::string(word) + ":" + std::to_string(kind) + "\n");
}

// With a single line in the file, the last entry of the lookup is that line as it was parsed,
// which shows the word and kind even where the word is empty and cannot be matched.
TEST_F(DictionaryTest, EntriesOfSingleLines) {
  struct Case {
    std::string line;
    std::string word;
    WordKind kind;
  };
  // The first ':' ends the word and the kind is read from what follows: "ahoj:5:1" gives 5, but
  // "a:b:3" gives 0, as "b:3" does not begin with a number. A sign holds for a whole number, so
  // "-3" is -3 while "-3x" is 3. A line without ':' names no word, yet its number is read, as in
  // "x7".
  const Case cases[] = {
      {"ahoj:1", "ahoj", 1},
      {"ahoj: 1", "ahoj", 1},
      {"ahoj:1 ", "ahoj", 1},
      {"ahoj:", "ahoj", 0},
      {"ahoj:abc", "ahoj", 0},
      {"ahoj:12abc", "ahoj", 12},
      {"ahoj:-3", "ahoj", -3},
      {"ahoj:-3x", "ahoj", 3},
      {"ahoj:$1F", "ahoj", 31},
      {"ahoj:0x1f", "ahoj", 31},
      {"ahoj:x1F", "ahoj", 31},
      {"a:b:3", "a", 0},
      {"ahoj:5:1", "ahoj", 5},
      {":7", "", 7},
      {"ahoj", "", 0},
      {"x7", "", 7},
      {"", "", 0},
      {"ab:cd:1", "ab", 0},
      {"ah\roj:1\r", "ahoj", 1},
  };
  for (const Case& c : cases) {
    WriteRaw("dicdt.dat", c.line + "\n");
    WordLookup lookup = LookupWordKind(c.word);
    EXPECT_EQ(lookup.last_word, c.word) << "line: " << c.line;
    EXPECT_EQ(lookup.last_kind, c.kind) << "line: " << c.line;
  }
}

TEST_F(DictionaryTest, LookupReadsEveryLineAndTheLastMatchWins) {
  // The matches differ in case and are not neighbours, and the last line has no LF. A lookup that
  // stopped at the first match would return 1 for abcd.
  WriteRaw("dicdt.dat", "abcd:1\r\nxyz:2\r\nabcd:5\r\nAbcd:3\nzzz:9");
  EXPECT_EQ(LookupWordKind("abcd").kind, 5);
  EXPECT_EQ(LookupWordKind("Abcd").kind, 3);
  EXPECT_EQ(LookupWordKind("ABCD").kind, 0);
  WordLookup lookup = LookupWordKind("abc");
  EXPECT_EQ(lookup.kind, 0);
  EXPECT_EQ(lookup.last_word, "zzz");  // the last line read, not the match
  EXPECT_EQ(lookup.last_kind, 9);
  // The text after the last LF, which a line appended to the file would continue.
  EXPECT_EQ(lookup.open_line, "zzz:9");
  EXPECT_EQ(DictionaryFile.mode(), DataFile::Mode::kClosed);
}

TEST_F(DictionaryTest, TracesEveryLineInFileOrder) {
  struct Case {
    const char* label;
    bool create;
    std::string content;
    std::string trace;
  };
  // A missing file and an empty one both trace one empty entry. An LF at the end adds no entry,
  // but a second LF does.
  const Case cases[] = {
      {"missing", false, "", "Slovo : . Druh : 0\n"},
      {"empty", true, "", "Slovo : . Druh : 0\n"},
      {"two lines", true, "abcd:1\nabcd:-7\n", "Slovo : abcd. Druh : 1\nSlovo : abcd. Druh : -7\n"},
      {"empty last line", true, "abcd:1\n\n", "Slovo : abcd. Druh : 1\nSlovo : . Druh : 0\n"},
  };
  for (const Case& c : cases) {
    if (c.create) WriteRaw("dicdt.dat", c.content);
    // The flag is global, so it is on for the lookup alone. EXPECT lets the test go on after a
    // mismatch, so the flag is reset and the file removed before the next case in any event.
    DebugEnabled = true;
    EXPECT_EQ(CaptureStdout([] { LookupWordKind("abcd").kind; }), c.trace) << c.label;
    DebugEnabled = false;
    ::unlink("dicdt.dat");
  }
}

TEST_F(DictionaryTest, AddedWordsReadBackWithTheirKind) {
  WriteRaw("dicdt.dat", "");
  // The file grows with each kind, so a lookup also passes over the entries added before. The two
  // limits must come back without overflow.
  for (WordKind kind : {1, 0, -2, INT32_MIN, INT32_MAX, 4}) {
    std::string word = "slovo" + std::to_string(kind);
    AppendEntry(word, kind);
    EXPECT_EQ(LookupWordKind(word).kind, kind) << word;
  }
  std::string long_word(300000, 'w');
  AppendEntry(long_word, 2);
  EXPECT_EQ(LookupWordKind(long_word).kind, 2);
}

TEST_F(DictionaryTest, AWordWithAColonIsNeverFound) {
  WriteRaw("dicdt.dat", "");
  const std::string_view with_colon[] = {"ahoj:5"};
  // The lock is a temporary that lives to the end of the statement, so it is held for the whole of
  // AddWords and released before the file is read back.
  AddWords(*TakeWriteLock(), with_colon);
  // The word is written as given, and reading it back splits it at the first ':', which makes it
  // an entry of ahoj with kind 5.
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:5:1\n");
  EXPECT_EQ(LookupWordKind("ahoj:5").kind, 0);
  EXPECT_EQ(LookupWordKind("ahoj").kind, 5);
  AppendEntry(":ahoj", 1);
  EXPECT_EQ(LookupWordKind(":ahoj").kind, 0);
}

TEST_F(DictionaryTest, AddWordsAppendsInOneGoAndCreatesNoFile) {
  const std::string_view words[] = {"ahoj", "svet"};
  // Without a dictionary AddWords returns false and leaves it missing, so the words stay unknown
  // with kind 0.
  EXPECT_FALSE(AddWords(*TakeWriteLock(), words));
  EXPECT_FALSE(FileExists("dicdt.dat"));
  EXPECT_EQ(LookupWordKind("ahoj").kind, 0);
  WriteRaw("dicdt.dat", "pes:2\n");
  EXPECT_TRUE(AddWords(*TakeWriteLock(), words));
  EXPECT_EQ(ReadRaw("dicdt.dat"), "pes:2\nahoj:1\nsvet:1\n");
  EXPECT_EQ(DictionaryFile.mode(), DataFile::Mode::kClosed);
}

// Lines long enough to straddle the read-ahead buffer, with CR here and
// there, must give the same answers as short ones.
TEST_F(DictionaryTest, LookupAcrossBufferBoundaries) {
  std::string content;
  int line = 0;
  while (content.size() < 3 * DataFile::kBufferSize) {
    // The number of a line is both its word and its kind, so a wrong kind tells which line was
    // taken instead.
    content += "w" + std::to_string(line) + ":" + std::to_string(line) + (line % 1000 == 7 ? "\r\n" : "\n");
    if (line % 5000 == 3) content += std::string(DataFile::kBufferSize / 3, 'p') + ":1\n";
    ++line;
  }
  // Two words are named again at the very end, the last of them without an LF. Their later kinds
  // must win, which is why the probes leave out 5 and line - 1.
  content += "w5:-5\nw" + std::to_string(line - 1) + ":77";
  WriteRaw("dicdt.dat", content);
  // The fixed probes need more than 5003 numbered lines in the file, which depends on kBufferSize.
  // 7 and 1007 are lines that end in CR LF, and a line of a third of the buffer follows 5003.
  for (int probe : {0, 1, 7, 1007, 4999, 5003, line / 2, line - 2}) {
    EXPECT_EQ(LookupWordKind("w" + std::to_string(probe)).kind, probe) << probe;
  }
  EXPECT_EQ(LookupWordKind("w5").kind, -5);
  WordLookup last = LookupWordKind("w" + std::to_string(line - 1));
  EXPECT_EQ(last.kind, 77);
  EXPECT_EQ(last.last_kind, 77);
  EXPECT_EQ(LookupWordKind(std::string(DataFile::kBufferSize / 3, 'p')).kind, 1);
}

// Generated dictionaries full of awkward bytes, some lines longer than a
// read: the lookup that passes over lines must find what reading every
// line finds, trace the same and leave the same last entry.
TEST_F(DictionaryTest, LookupAgreesWithReadingEveryLine) {
  // Pieces that make keys, kinds and separators when joined at random. The NUL is built by length,
  // since the literal "\0" would give an empty string, and 2147483648 is one more than INT32_MAX.
  static const std::vector<std::string> kPieces = {
      "pes",        "-pes", "ahoj", "p:s", ":", "1", "$1F", "-3", "\r", " ", "x", std::string(1, '\0'),
      "2147483648", "pes:2"};
  std::mt19937 random(1222);
  for (int round = 0; round < 200; ++round) {
    std::string file;
    for (size_t lines = random() % 30; lines > 0; --lines) {
      for (size_t k = random() % 6; k > 0; --k) file += kPieces[random() % kPieces.size()];
      // Four rounds of the 200 may hold these long runs, and two of them in one file already fill
      // a read.
      if (round % 50 == 49 && random() % 10 == 0) file += std::string(DataFile::kBufferSize / 2, 'w');
      // The count runs down, so lines is 1 for the last line, which goes without a line end about
      // half the time.
      if (lines > 1 || random() % 2) file += random() % 6 ? "\n" : "\r\n";
    }
    WriteRaw("dicdt.dat", file);
    for (const char* word : {"pes", "-pes", "ahoj", "p:s"}) {
      testing::ReferenceLookup expected = testing::LookupInReference(file, word);
      // The trace has to show every line, while a lookup without it may pass over lines. The kind
      // and the last entry must be the same both ways.
      for (bool trace : {false, true}) {
        DebugEnabled = trace;
        WordLookup lookup;
        ASSERT_EQ(CaptureStdout([&] { lookup = LookupWordKind(word); }), trace ? expected.trace : "")
            << "round " << round << ", word " << word;
        ASSERT_EQ(lookup.kind, expected.result) << "round " << round << ", word " << word;
        ASSERT_EQ(lookup.last_word, expected.last_word) << "round " << round;
        ASSERT_EQ(lookup.last_kind, expected.last_kind) << "round " << round;
      }
    }
    // All the words of a line in one read: a few, each searched for, and
    // more than the reader searches for at once, each line looked at.
    DebugEnabled = false;
    std::vector<std::string> names = {
        "pes", "-pes", "ahoj", "p:s", "pes:2", "1$1F", "w" + std::string(300, 'w')};
    // This makes 17 names, some with a ':' that can never match. The list must stay longer than
    // kMostNeedles, or the last count would no longer reach the way that looks at each line.
    for (int i = 0; i < 10; ++i) names.push_back("w" + std::to_string(i) + (i % 2 ? ":1" : ""));
    for (size_t count : {size_t{1}, size_t{3}, LineReader::kMostNeedles, names.size()}) {
      const std::vector<std::string_view> words(names.begin(), names.begin() + static_cast<long>(count));
      WordsLookup lookup;
      ASSERT_EQ(CaptureStdout([&] { lookup = LookupWordKinds(words); }), "");
      ASSERT_TRUE(lookup.read);
      for (std::string_view word : words) {
        // A word that was not found must have an entry too, since at() throws for a missing one.
        ASSERT_EQ(lookup.kinds.at(word), testing::LookupInReference(file, word).result)
            << "round " << round << ", " << count << " words, word " << word;
      }
      // The expected open line is what follows the last LF, without its CRs: "pes:1\n-p\res"
      // leaves "-pes". It is empty when the file ends with an LF, and the whole file when there is
      // none.
      const size_t last_lf = file.rfind('\n');
      std::string open_line = file.substr(last_lf == std::string::npos ? 0 : last_lf + 1);
      std::erase(open_line, '\r');
      ASSERT_EQ(lookup.open_line, open_line) << "round " << round;
    }
  }
}

// The scan to a sink hands on every entry in file order, whole, over a
// dictionary of several reads, whose words stay in the reader's buffer
// until a refill, and with lines that the reader gathers apart.
TEST_F(DictionaryTest, TheScanToASinkGivesEveryEntryOverManyReads) {
  struct Recorder : EntrySink {
    void TakeEntries(std::span<const DictionaryEntry> entries) override {
      // The word is copied because the entry only views the reader's buffer, and the next refill
      // would change the bytes under a kept view.
      for (const DictionaryEntry& entry : entries) taken.emplace_back(std::string(entry.word), entry.kind);
    }
    std::vector<std::pair<std::string, WordKind>> taken;
  };
  std::mt19937 random(3);
  std::string bytes;
  std::vector<std::pair<std::string, WordKind>> expected;
  for (int i = 0; i < 60000; ++i) {
    const std::string word = "w" + std::to_string(random() % 100000) + std::string(random() % 20, 'x');
    const WordKind kind = static_cast<WordKind>(random() % 10);
    const bool cr = random() % 50 == 0;
    // About one word in fifty has a CR after its first letter, and must arrive without it. Words
    // may repeat, and each entry is expected, not just the last.
    bytes += (cr ? word.substr(0, 1) + "\r" + word.substr(1) : word) + ":" + std::to_string(kind) + "\n";
    expected.emplace_back(word, kind);
  }
  WriteRaw("dicdt.dat", bytes);
  Recorder recorder;
  DictionaryFile.OpenForReading();
  // The caller opens and shuts the file. The result is the number of bytes in the file, with the
  // CRs that the words have lost.
  EXPECT_EQ(ScanDictionary(DictionaryFile, recorder), bytes.size());
  DictionaryFile.Shut();
  EXPECT_EQ(recorder.taken, expected);
}

TEST_F(DictionaryTest, WordsOfAMissingDictionaryAreNew) {
  const std::vector<std::string_view> words = {"pes", "ahoj"};
  WordsLookup lookup = LookupWordKinds(words);
  // This is what tells a missing dictionary from one that does not name the words, as the kinds
  // are 0 in both cases.
  EXPECT_FALSE(lookup.read);
  EXPECT_EQ(lookup.kinds.at("pes"), 0);
  EXPECT_EQ(lookup.kinds.at("ahoj"), 0);
  EXPECT_FALSE(FileExists("dicdt.dat"));
}

}  // namespace
}  // namespace zuvok
