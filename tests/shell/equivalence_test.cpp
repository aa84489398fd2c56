// Sentence handling, which reads each file once per word and writes once per
// line, against the simple word-by-word versions in support/reference, on
// generated files and lines full of awkward bytes; and without learning,
// against what learning would print.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/debug_flags.h"
#include "common/random.h"
#include "shell/sentence.h"
#include "store/files/data_file.h"
#include "store/knowledge/keys.h"
#include "store/knowledge/knowledge_index.h"
#include "support/capture.h"
#include "support/fixture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::CaptureStdout;
using testing::FileExists;
using testing::ReadRaw;
using testing::ReferenceFiles;
using testing::WriteRaw;

// Words of every awkward sort: with ':' (never found in the dictionary),
// '*' and '-' (which the scan and the keys look for), and one word inside
// another.
const std::vector<std::string> kWords = {"pes",   "ahoj", "mac", "-pes",   "p:s",   "ne*m", "abc:5",
                                         "*pes:", "pes:", "x-y", "ahojte", "-ahoj", "abc"};

std::string AnyWord(std::mt19937& random) { return kWords[random() % kWords.size()]; }

// A knowledge file of blocks, with now and then a stray line, a CR, a line
// longer than a read, or no LF at the end.
std::string Knowledge(std::mt19937& random, size_t blocks, bool long_lines) {
  std::string file;
  for (size_t i = 0; i < blocks; ++i) {
    file += random() % 10 == 0 ? "x*" + AnyWord(random) + ":\n" : "*" + AnyWord(random) + ":\n";
    for (size_t answers = random() % 4; answers > 0; --answers) {
      std::string line = "-";
      for (size_t k = random() % 5; k > 0; --k) line += AnyWord(random) + (random() % 6 ? " " : " - ");
      if (random() % 12 == 0) line += "*" + AnyWord(random) + ":";
      if (long_lines && random() % 40 == 0)
        line += std::string(DataFile::kBufferSize / 3 + random() % 5000, 'h');
      file += line + (random() % 9 == 0 ? "\r\n" : "\n");
    }
    if (random() % 15 == 0) file += AnyWord(random) + "\n";  // a line equal to a word
  }
  if (random() % 4 == 0) file += "-no line end";
  return file;
}

std::string Dictionary(std::mt19937& random) {
  static const std::vector<std::string> kKinds = {"1", "2", "3", "0", "-1", "4", "$1F", "1\r", "x"};
  std::string file;
  for (size_t entries = random() % 12; entries > 0; --entries) {
    file += AnyWord(random) + ":" + kKinds[random() % kKinds.size()] + "\n";
  }
  if (random() % 5 == 0) file += AnyWord(random) + ":1";  // no LF at the end
  return file;
}

// A line of up to most pieces: more than a few words make the lookup of
// the dictionary look at every line instead of searching for each word.
std::string Sentence(std::mt19937& random, size_t most = 6) {
  std::string line;
  for (size_t pieces = 1 + random() % most; pieces > 0; --pieces) {
    switch (random() % 8) {
      case 0:
        line += "a";
        break;
      case 1:
        line += "";  // two blanks in a row
        break;
      default:
        line += AnyWord(random);
    }
    if (pieces > 1) line += " ";
  }
  return line;
}

std::optional<std::string> ReadIfThere(const std::string& name) {
  return FileExists(name) ? std::optional<std::string>(ReadRaw(name)) : std::nullopt;
}

// Another program's change of the knowledge file between two lines, made
// to the reference's text too: an append, a rewrite by rename, a cut, or a
// change in place that keeps the size; or an entry appended to the
// dictionary.
void ChangeAsAnotherProgram(ReferenceFiles& files, std::mt19937& random) {
  if (files.dictionary && random() % 3 == 0) {
    // An entry that changes a word's kind, appended to the dictionary.
    const std::string entry = AnyWord(random) + ":" + std::to_string(random() % 6) + "\n";
    files.dictionary->append(entry);
    int fd = ::open("dicdt.dat", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
    ::close(fd);
    return;
  }
  if (!files.knowledge) return;
  std::string& text = *files.knowledge;
  switch (random() % 4) {
    case 0: {
      const std::string block = "*" + AnyWord(random) + ":\n-" + AnyWord(random) + " edited\n";
      text += block;
      int fd = ::open("zuvok.dat", O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
      ::close(fd);
      break;
    }
    case 1:
      text = "*" + AnyWord(random) + ":\n-by another\n" + text;
      WriteRaw("zuvok.new", text);
      ASSERT_EQ(::rename("zuvok.new", "zuvok.dat"), 0);
      break;
    case 2:
      text.resize(text.size() / 2);
      ASSERT_EQ(::truncate("zuvok.dat", static_cast<off_t>(text.size())), 0);
      break;
    default: {
      // A hyphen becomes a star, or the other way round: the same size.
      const size_t at = text.find_first_of(random() % 2 ? "-" : "*");
      if (at == std::string::npos) return;
      text[at] = text[at] == '-' ? '*' : '-';
      int fd = ::open("zuvok.dat", O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, &text[at], 1, static_cast<off_t>(at)), 1);
      ::close(fd);
    }
  }
}

// Where the index serves the knowledge file as it is, it holds for every
// word what a fresh pass over the file finds.
void ExpectIndexAsFresh(const FileIndexes& indexes, const std::vector<std::string>& lines,
                        const std::string& label) {
  std::vector<std::string> words = kWords;
  for (const std::string& line : lines) {
    for (std::string_view word : WordsOf(line)) words.emplace_back(word);
  }
  struct stat status;
  if (::stat("dicdt.dat", &status) == 0 && indexes.dictionary.Serves(FileIdentity::Of(status))) {
    for (const std::string& word : words) {
      ASSERT_EQ(indexes.dictionary.KindOf(word),
                testing::LookupInReference(ReadRaw("dicdt.dat"), word).result)
          << label << ", the kind of " << word;
    }
  }
  const KnowledgeIndex& index = indexes.knowledge;
  if (::stat("zuvok.dat", &status) != 0 || !index.Serves(FileIdentity::Of(status))) return;
  DataFile file;
  file.Bind("zuvok.dat");
  file.OpenForReading();
  KnowledgeIndex fresh;
  fresh.Build(file, FileIdentity::Of(status));
  file.Shut();
  ASSERT_TRUE(fresh.Serves(FileIdentity::Of(status))) << label;
  std::vector<Opener> openers, fresh_openers;
  std::vector<uint64_t> places, fresh_places;
  for (const std::string& word : words) {
    index.Find(word, openers, places);
    fresh.Find(word, fresh_openers, fresh_places);
    ASSERT_EQ(places, fresh_places) << label << ", word " << word;
    ASSERT_EQ(openers.size(), fresh_openers.size()) << label << ", word " << word;
    for (size_t i = 0; i < openers.size(); ++i) {
      ASSERT_EQ(openers[i].begin, fresh_openers[i].begin) << label << ", word " << word;
      ASSERT_EQ(openers[i].end, fresh_openers[i].end) << label << ", word " << word;
    }
  }
}

class EquivalenceTest : public testing::ProgramTest {
 protected:
  // Runs lines through the program and through the reference, from the same
  // files and random state, and compares after every line. With indexed,
  // the program keeps an index of the knowledge file from line to line,
  // checked against a fresh pass after every line; with changes, another
  // program changes the file now and then between two lines.
  void Compare(ReferenceFiles files, const std::vector<std::string>& lines, uint32_t state,
               const std::string& label, bool indexed = false, std::mt19937* changes = nullptr) {
    for (const char* name : {"zuvok.dat", "dicdt.dat"}) ::unlink(name);
    if (files.knowledge) WriteRaw("zuvok.dat", *files.knowledge);
    if (files.dictionary) WriteRaw("dicdt.dat", *files.dictionary);
    SetRandomStateForTest(state);
    FileIndexes indexes;
    for (const std::string& line : lines) {
      if (changes && (*changes)() % 2 == 0) {
        ChangeAsAnotherProgram(files, *changes);
        if (HasFatalFailure()) return;
      }
      std::string expected = testing::HandleSentenceInReference(files, line, state, DebugEnabled);
      std::string printed =
          CaptureStdout([&] { HandleSentence(line, LearningMode::kStore, indexed ? &indexes : nullptr); });
      if (indexed) {
        ExpectIndexAsFresh(indexes, lines, label + ", line \"" + line + "\"");
        if (HasFatalFailure()) return;
      }
      ASSERT_EQ(printed, expected) << label << ", line \"" << line << "\"";
      ASSERT_EQ(RandomStateForTest(), state) << label << ", line \"" << line << "\"";
      ASSERT_EQ(ReadIfThere("zuvok.dat"), files.knowledge) << label << ", line \"" << line << "\"";
      ASSERT_EQ(ReadIfThere("dicdt.dat"), files.dictionary) << label << ", line \"" << line << "\"";
    }
  }

  // Runs lines through the program as lines waiting together (a batch, or
  // several where one cannot take them all), after a first line alone that
  // builds the indexes when warm, and compares the output, with the prompt
  // between two lines, the random state and the files with the reference's
  // one line at a time.
  void CompareBatch(ReferenceFiles files, const std::vector<std::string>& lines, uint32_t state,
                    const std::string& label, bool warm) {
    for (const char* name : {"zuvok.dat", "dicdt.dat"}) ::unlink(name);
    if (files.knowledge) WriteRaw("zuvok.dat", *files.knowledge);
    if (files.dictionary) WriteRaw("dicdt.dat", *files.dictionary);
    SetRandomStateForTest(state);
    FileIndexes indexes;
    std::string expected;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) expected += kPrompt;
      expected += testing::HandleSentenceInReference(files, lines[i], state, DebugEnabled);
    }
    std::string printed = CaptureStdout([&] {
      std::span<const std::string> rest(lines);
      if (warm) {
        HandleSentence(rest[0], LearningMode::kStore, &indexes);
        rest = rest.subspan(1);
        if (!rest.empty()) WriteOut(kPrompt);
      }
      HandleSentences(rest, kPrompt, indexes);
    });
    ASSERT_EQ(printed, expected) << label;
    ASSERT_EQ(RandomStateForTest(), state) << label;
    ASSERT_EQ(ReadIfThere("zuvok.dat"), files.knowledge) << label;
    ASSERT_EQ(ReadIfThere("dicdt.dat"), files.dictionary) << label;
    ExpectIndexAsFresh(indexes, lines, label);
  }
  static constexpr std::string_view kPrompt = "Jano >";

  // Runs lines through the program without learning: each prints what the
  // reference prints when it learns the line from the same files, the
  // draws going on from line to line, but for the traces of insertions,
  // which are not made; and no file changes or comes into being.
  void CompareReadOnly(const ReferenceFiles& files, const std::vector<std::string>& lines, uint32_t state,
                       const std::string& label) {
    for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) ::unlink(name);
    if (files.knowledge) WriteRaw("zuvok.dat", *files.knowledge);
    if (files.dictionary) WriteRaw("dicdt.dat", *files.dictionary);
    SetRandomStateForTest(state);
    for (const std::string& line : lines) {
      ReferenceFiles learned = files;
      const std::string learning = testing::HandleSentenceInReference(learned, line, state, DebugEnabled);
      std::string expected;
      for (std::string_view rest = learning; !rest.empty();) {
        std::string_view printed_line = rest.substr(0, rest.find('\n') + 1);
        if (!printed_line.starts_with("Do knowledge base som napisal ")) expected += printed_line;
        rest.remove_prefix(printed_line.size());
      }
      std::string printed = CaptureStdout([&] { HandleSentence(line, LearningMode::kReadOnly); });
      ASSERT_EQ(printed, expected) << label << ", line \"" << line << "\"";
      ASSERT_EQ(RandomStateForTest(), state) << label << ", line \"" << line << "\"";
      ASSERT_EQ(ReadIfThere("zuvok.dat"), files.knowledge) << label << ", line \"" << line << "\"";
      ASSERT_EQ(ReadIfThere("dicdt.dat"), files.dictionary) << label << ", line \"" << line << "\"";
      ASSERT_FALSE(FileExists("zaloz.dat")) << label << ", line \"" << line << "\"";
    }
  }
};

TEST_F(EquivalenceTest, GeneratedFilesAndLines) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 400; ++round) {
    const bool large = round % 100 == 99;
    ReferenceFiles files;
    if (random() % 10) files.knowledge = Knowledge(random, large ? 3000 : random() % 12, large);
    if (random() % 10) files.dictionary = Dictionary(random);
    std::vector<std::string> lines;
    for (size_t count = 1 + random() % 4; count > 0; --count) {
      lines.push_back(Sentence(random, round % 10 == 2 ? 24 : 6));
    }
    const uint32_t state = random();
    DebugEnabled = round % 3 == 0;
    UseKernelCopyForTest(round % 4 != 1);
    const std::string label = "round " + std::to_string(round) + (DebugEnabled ? ", tracing" : "") +
                              (round % 4 == 1 ? ", no kernel copy" : "");
    Compare(files, lines, state, label);
    if (HasFatalFailure()) return;
    // The same, with the index kept from line to line, and then with
    // another program's changes between the lines.
    Compare(files, lines, state, label + ", indexed", true);
    if (HasFatalFailure()) return;
    std::mt19937 changes(round);
    Compare(files, lines, state, label + ", indexed, changed between lines", true, &changes);
    if (HasFatalFailure()) return;
  }
}

TEST_F(EquivalenceTest, BatchesOfGeneratedLines) {
  std::mt19937 random(20261226);
  for (int round = 0; round < 400; ++round) {
    ReferenceFiles files;
    if (random() % 10) files.knowledge = Knowledge(random, random() % 12, false);
    if (random() % 10) files.dictionary = Dictionary(random);
    std::vector<std::string> lines;
    for (size_t count = 2 + random() % 8; count > 0; --count) lines.push_back(Sentence(random));
    const uint32_t state = random();
    UseKernelCopyForTest(round % 4 != 1);
    DebugEnabled = round % 3 == 0;
    const std::string label = "round " + std::to_string(round) + (DebugEnabled ? ", tracing" : "");
    CompareBatch(files, lines, state, label, false);
    if (HasFatalFailure()) return;
    CompareBatch(files, lines, state, label + ", warm", true);
    if (HasFatalFailure()) return;
  }
}

TEST_F(EquivalenceTest, ReadOnlyOnGeneratedFilesAndLines) {
  std::mt19937 random(20261223);
  for (int round = 0; round < 300; ++round) {
    ReferenceFiles files;
    if (random() % 10) files.knowledge = Knowledge(random, random() % 12, false);
    if (random() % 10) files.dictionary = Dictionary(random);
    std::vector<std::string> lines;
    for (size_t count = 1 + random() % 4; count > 0; --count) lines.push_back(Sentence(random));
    const uint32_t state = random();
    DebugEnabled = round % 3 == 0;
    CompareReadOnly(files, lines, state,
                    "round " + std::to_string(round) + (DebugEnabled ? ", tracing" : ""));
    if (HasFatalFailure()) return;
  }
}

// The places where the line-at-once path could go wrong, spelt out.
TEST_F(EquivalenceTest, AwkwardLines) {
  struct Case {
    const char* label;
    std::string knowledge;
    std::string dictionary;
    std::string line;
  };
  const Case cases[] = {
      {"repeated word", "*pes:\n-a\n", "pes:1\n", "pes pes pes"},
      {"answers before any key", "-a\n-b *pes:\n-c\n*pes:\n-d\n", "pes:1\n", "pes novy pes"},
      {"hand-edited key lines", "x*pes:y\n-a\n*pes\n-b\npes\n-c\n*mac:pes:\n-d\n", "pes:1\nmac:1\n",
       "pes mac novy pes"},
      {"all answers skipped into the next block", "*pes:\n-a\n-b\n*mac:\n-c\n-d\n*ahoj:\n-e\n",
       "pes:1\nmac:1\nahoj:1\n", "pes pes mac ahoj pes"},
      {"new at its first use, answered at its second", "*mac:\n-x\n", "mac:1\n", "pes mac pes"},
      {"adjacent blocks carry a skipped answer over", "*pes:\n-a\n*mac:\n-b\n*ahoj:\n-c\n",
       "pes:1\nmac:1\nahoj:1\n", "pes mac ahoj pes"},
      {"markers in words and sentence", "*p:s:\n-*pes: x\n*pes:\n-y\n", "pes:1\np:s:2\n",
       "*pes: pes -pes p:s ne*m"},
      {"CR LF file", "*pes:\r\n-a\r\n*mac:\r\n-b\r\n", "pes:1\r\nmac:1\r\n", "mac pes novy"},
      {"an answer that opens the scan for a later word", "*pes:\n-a\n*mac:\n-b\n", "pes:1\nmac:1\n",
       "pes *mac: mac"},
      {"a word that its own new block makes a place", "", "abc:1\n", "abc:5 abc"},
      {"no LF at the end, block first", "*pes:\n-a", "pes:1\n", "novy pes"},
      {"no LF at the end, answer first", "*pes:\n-a", "pes:1\n", "pes novy"},
      {"empty file", "", "pes:1\n", "novy pes novy2"},
      {"dictionary without LF at the end", "*pes:\n-a\n", "pes:1", "novy pes novy"},
      {"the first new entry continues the dictionary's last line", "*macnovy:\n-a\n", "pes:1\nmac",
       "novy macnovy mac novy"},
      {"and becomes its kind after a ':'", "*mac:\n-a\n", "mac:1\nmac:", "novy mac"},
      {"and a kind that ignores the word", "*mac:\n-a\n", "mac:", "123 mac 123"},
      {"and names the line when the line has no ':'", "*abc:\n-a\n", "abc:1\nabc", ":xy abc"},
      {"a new word with a ':' names the text before it", "*abc:\n-a\n", "abc:1\n", "abc:7 abc abc:0 abc"},
      {"a kind of 0 or below is learned again", "*pes:\n-a\n", "pes:0\nmac:-1\n", "pes mac pes mac"},
      {"an answer that opens a later word twice over, at one place", "*pes:\n-a\n*mac:\n-b\n",
       "pes:1\nmac:1\n", "pes pes *mac: mac mac"},
      {"an answer that opens a later word where a key line opens it too", "*pes:\n*mac:\n-b\n",
       "pes:1\nmac:1\n", "pes *mac: mac"},
      {"a key line last: the scan goes on into the blocks", "*pes:\n-a\n*pes:\n", "pes:1\n",
       "novy pes druhy pes"},
      {"a last line without LF that the first block continues opens a scan",
       "*pes:\n-a\nx*mac:", "pes:1\nmac:1\n", "novy mac pes mac"},
      {"a new word's block opens a later word", "*pes:\n-a\n", "pes:1\n", "pes:x pes"},
      {"a word answered three times, then an answer's key and its word twice", "*ahoj:\n-x\n*pes:\n-y\n",
       "ahoj:1\npes:1\n", "ahoj ahoj ahoj *pes: pes pes"},
      {"the same with the later word new", "*ahoj:\n-x\n*pes:\n-y\n", "ahoj:1\n",
       "ahoj ahoj ahoj *pes: pes pes"},
      {"more words than the lookup searches for", "*pes:\n-a\n*mac:\n-b\n", "pes:1\nmac:2\nmac:4\nahoj:3\n",
       "w1a w2a w3a pes w4a w5a w6a w7a w8a w9a mac ahoj w1a pes"},
  };
  // A scan that stays eligible past what one read after its key brings.
  std::string no_hyphens;
  for (int i = 0; i < 3000; ++i) no_hyphens += "x*mac:x\n";
  const std::string long_answer = "-" + std::string(40000, 'a') + " -b\n";
  const Case long_cases[] = {
      {"many lines without a hyphen after the key", "*pes:\n" + no_hyphens + "-a\n*mac:\n-b\n",
       "pes:1\nmac:1\n", "mac pes pes mac"},
      {"a long answer after the key", "*pes:\n" + long_answer + long_answer + "*mac:\n-c\n", "pes:1\nmac:1\n",
       "pes mac pes"},
      {"CR LF lines after the key", "*pes:\r\n-a -b\r\n-c\r\n*mac:\r\n-d\r", "pes:1\nmac:1\n",
       "pes mac pes mac"},
  };
  for (const Case& c : long_cases) {
    for (uint32_t state : {0u, 3u, 99u}) {
      DebugEnabled = false;
      Compare({c.knowledge, c.dictionary}, {c.line}, state, c.label);
      if (HasFatalFailure()) return;
      Compare({c.knowledge, c.dictionary}, {c.line, c.line}, state, std::string(c.label) + ", indexed", true);
      if (HasFatalFailure()) return;
    }
  }
  for (const Case& c : cases) {
    for (bool trace : {false, true}) {
      DebugEnabled = trace;
      for (uint32_t state : {0u, 1u, 7u, 12345u}) {
        Compare({c.knowledge, c.dictionary}, {c.line, c.line}, state,
                std::string(c.label) + (trace ? ", tracing" : ""));
        if (HasFatalFailure()) return;
        Compare({c.knowledge, c.dictionary}, {c.line, c.line, c.line}, state,
                std::string(c.label) + (trace ? ", tracing" : "") + ", indexed", true);
        if (HasFatalFailure()) return;
        if (!trace) {
          // Piped together: a batch after the first line, which builds the indexes.
          CompareBatch({c.knowledge, c.dictionary}, {c.line, c.line, c.line, c.line}, state,
                       std::string(c.label) + ", batch", true);
          if (HasFatalFailure()) return;
        }
        CompareReadOnly({c.knowledge, c.dictionary}, {c.line, c.line}, state,
                        std::string(c.label) + (trace ? ", tracing" : "") + ", read-only");
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace zuvok
