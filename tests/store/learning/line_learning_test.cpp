// Storing what a line teaches: blocks appended, answers inserted by the
// rewrite, the order of the two, and the traces.
#include "store/learning/line_learning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/debug_flags.h"
#include "common/random.h"
#include "store/durable/file_set.h"
#include "store/knowledge/reply.h"
#include "support/capture.h"
#include "support/draws.h"
#include "support/fixture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::CaptureStdout;
using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::WriteRaw;

class LineLearningTest : public testing::ProgramTest {
 protected:
  // Taken in the empty directory: no lock file is made.
  const WriteLock lock_{*TakeWriteLock()};
};

// Stores sentence for the answerable word, as one line with no other word.
void InsertAnswer(const WriteLock& lock, const std::string& sentence, const std::string& word) {
  LineLearning learning(sentence, lock);
  const std::string_view words[] = {word};
  const WordKind kinds[] = {kLearnedKind};
  learning.LearnWords(words, kinds);
  learning.Store();
}

TEST_F(LineLearningTest, NewWordsAreAppendedTogether) {
  WriteRaw("zuvok.dat", "*mac:\n-mac\n");
  WriteRaw("dicdt.dat", "mac:1\n");
  LineLearning learning("ahoj ako sa mas", lock_);
  for (const char* word : {"ahoj", "ako", "mas"}) {
    learning.AddWord(word);
    learning.AppendKnowledgeBlock(word);
  }
  learning.Store();
  EXPECT_EQ(ReadRaw("zuvok.dat"),
            "*mac:\n-mac\n*ahoj:\n-ahoj ako sa mas\n*ako:\n-ahoj ako sa mas\n*mas:\n-ahoj ako sa mas\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "mac:1\nahoj:1\nako:1\nmas:1\n");
  EXPECT_FALSE(FileExists("zaloz.dat"));
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed);
}

TEST_F(LineLearningTest, MissingFilesAreNotCreated) {
  LineLearning learning("ahoj", lock_);
  learning.AddWord("ahoj");
  learning.AppendKnowledgeBlock("ahoj");
  learning.Store();
  EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("dicdt.dat"));

  WriteRaw("dicdt.dat", "");
  LineLearning dictionary_only("svet", lock_);
  dictionary_only.AddWord("svet");
  dictionary_only.AppendKnowledgeBlock("svet");
  dictionary_only.Store();
  EXPECT_EQ(ReadRaw("dicdt.dat"), "svet:1\n");
  EXPECT_FALSE(FileExists("zuvok.dat"));
}

TEST_F(LineLearningTest, InsertAnswer) {
  struct Case {
    const char* label;
    std::string knowledge;
    std::string sentence;
    std::string word;
    std::string copy;
  };
  const Case cases[] = {
      {"worked example", "*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n", "no ahoj", "ahoj",
       "*ahoj:\n-no ahoj\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n"},
      {"two key lines", "*pes:\n-a\n*mac:\n-b\n*pes:\n-c\n", "pes tu", "pes",
       "*pes:\n-pes tu\n-a\n*mac:\n-b\n*pes:\n-pes tu\n-c\n"},
      {"key line last, no LF", "*mac:\n-x\n*pes:", "pes", "pes", "*mac:\n-x\n*pes:\n-pes\n"},
      {"no key line, line ends normalised", "-a\r\n-b\rc\n\n-d", "pes", "pes", "-a\n-bc\n\n-d\n"},
      {"blanks before the star", "  *pes:\n-x\n", "pes", "pes", "  *pes:\n-x\n"},
      {"star later in an answer", "*a:\n-mam *pes: doma\n", "pes", "pes", "*a:\n-mam *pes: doma\n"},
      {"an answer keyed like a key line is no place", "*a:\n-pes:*\n", "pes", "pes", "*a:\n-pes:*\n"},
      {"a star line that is no answer", "*a:\nxpes:*\n", "pes", "pes", "*a:\nxpes:*\n-pes\n"},
      {"plain line equal to the word", "*a:\n-abc\n-abcd\n", "x -abc", "-abc", "*a:\n-abc\n-x -abc\n-abcd\n"},
      {"key without colon, key with more text", "*pes\n*pes:ok\n", "s pes", "pes", "*pes\n*pes:ok\n-s pes\n"},
      {"CR inside a key", "*pe\rs:\r\n-x\r\n", "y pes", "pes", "*pes:\n-y pes\n-x\n"},
      {"sentence with markers", "*pes:\n", "*pes: - :-", "pes", "*pes:\n-*pes: - :-\n"},
      {"empty file", "", "pes", "pes", "\n"},
  };
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", c.knowledge);
    InsertAnswer(lock_, c.sentence, c.word);
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.copy) << c.label;
    EXPECT_FALSE(FileExists("zaloz.dat") || FileExists("temp.dat")) << c.label;
    EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed) << c.label;
  }
}

// After the first insertion the rest of the copy is shifted within its
// pages and goes from the bytes just read; where a line outgrew the
// read-ahead they are read again. Either way the copy is the same, with
// the kernel's copy or without.
TEST_F(LineLearningTest, CopiesShiftedRunsAcrossManyReads) {
  std::string knowledge = "*pes:\n-a\n";
  for (int i = 0; knowledge.size() < 3 * DataFile::kBufferSize; ++i) {
    knowledge += i % 500 == 7 ? "-" + std::string(DataFile::kBufferSize / 5, 'd') + "\n"
                              : "-vypln " + std::to_string(i) + "\n";
    if (i % 20000 == 9) knowledge += "*pes:\n";
  }
  knowledge += "*pes:";
  const std::string expected = testing::CopyInReference(knowledge, "pes tu", "pes").copy;
  for (bool kernel : {true, false}) {
    UseKernelCopyForTest(kernel);
    WriteRaw("zuvok.dat", knowledge);
    CaptureStdout([this] { InsertAnswer(lock_, "pes tu", "pes"); });
    ASSERT_TRUE(ReadRaw("zuvok.dat") == expected) << (kernel ? "kernel copy" : "reading and writing");
  }
}

// The answer line of a line that repeats a word, with a '*' and ':' in it,
// would under a key line's rule be a place for every later answer of the
// word, and each repeat would double the places. Answer lines are no
// places: each repeat stores the line once more under the one key line.
TEST_F(LineLearningTest, RepeatedWordsDoNotMultiplyThePlaces) {
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  std::string sentence = "ahoj: *x*";
  for (int i = 0; i < 18; ++i) sentence += " ahoj";
  LineLearning learning(sentence, lock_);
  const std::vector<std::string_view> words(18, "ahoj");
  const std::vector<WordKind> kinds(18, kLearnedKind);
  learning.LearnWords(words, kinds);
  learning.Store();
  std::string expected = "*ahoj:\n";
  for (int i = 0; i < 18; ++i) expected += "-" + sentence + "\n";
  EXPECT_EQ(ReadRaw("zuvok.dat"), expected + "-ahoj\n");
}

// Blocks appended to a file whose last line has no LF continue that line,
// as an append does; an answer inserted first ends the line instead.
TEST_F(LineLearningTest, TheOrderOfBlocksAndAnswersDecidesTheLastLine) {
  struct Case {
    const char* label;
    bool block_first;
    std::string knowledge;
    std::string copy;
  };
  const Case cases[] = {
      {"block first", true, "*ahoj:\n-x", "*ahoj:\n-novy ahoj\n-x*novy:\n-novy ahoj\n"},
      {"answer first", false, "*ahoj:\n-x", "*ahoj:\n-novy ahoj\n-x\n*novy:\n-novy ahoj\n"},
      {"block first, empty file", true, "", "*novy:\n-novy ahoj\n"},
      {"answer first, empty file", false, "", "\n*novy:\n-novy ahoj\n"},
  };
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", c.knowledge);
    LineLearning learning("novy ahoj", lock_);
    const std::string_view words[] = {c.block_first ? "novy" : "ahoj", c.block_first ? "ahoj" : "novy"};
    const WordKind kinds[] = {c.block_first ? 0 : kLearnedKind, c.block_first ? kLearnedKind : 0};
    learning.LearnWords(words, kinds);
    learning.Store();
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.copy) << c.label;
  }
}

TEST_F(LineLearningTest, WithoutAKnowledgeFileNothingIsStored) {
  InsertAnswer(lock_, "ahoj", "ahoj");
  EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("zaloz.dat") || FileExists("temp.dat"));
}

// One trace line for each place, after the reply.
TEST_F(LineLearningTest, TracesEachInsertion) {
  WriteRaw("zuvok.dat", "*pes:\n-a\n*pes:\n");
  testing::PlannedDraws accept = testing::PlanDraws("A");
  SetRandomStateForTest(accept.start);
  const std::string reply = std::string(ReplyLabels[accept.labels[0]]) + "a\n";
  EXPECT_EQ(CaptureStdout([this] { InsertAnswer(lock_, "pes a mac", "pes"); }), reply);
  DebugEnabled = true;
  WriteRaw("zuvok.dat", "*pes:\n-a\n*pes:\n");
  WriteRaw("dicdt.dat", "pes:1\n");
  SetRandomStateForTest(accept.start);
  // The two lookups of the known word, its reply, then its insertions.
  EXPECT_EQ(CaptureStdout([this] { InsertAnswer(lock_, "no pes", "pes"); }),
            "Slovo : pes. Druh : 1\nSlovo : pes. Druh : 1\n" + reply +
                "Do knowledge base som napisal no pes ku pes\n"
                "Do knowledge base som napisal no pes ku pes\n");
}

}  // namespace
}  // namespace zuvok
