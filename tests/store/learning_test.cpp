// Answer learning: appending blocks and inserting answers by the copy.
#include "store/learning.h"

#include <gtest/gtest.h>

#include <string>

#include "common/debug_flags.h"
#include "store/file_set.h"
#include "support/capture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::StdoutCapture;
using testing::WriteRaw;

// Tests the storing functions one at a time, without a conversation around them:
// AppendKnowledgeBlock for a new word, LineKey for the key a line stands for, and InsertAnswer,
// which copies the file and adds the sentence after lines whose key is the word. The fixture
// builds its scratch directory first and then binds the data files in SetUp, before a test touches
// them. Besides file contents, the tests check the state in which the shared file handles are
// left.
class LearningTest : public ::testing::Test {
 protected:
  void SetUp() override { BindDataFiles(); }
  ScratchDir dir_;
};

TEST_F(LearningTest, AppendKnowledgeBlockAppendsTheTwoLines) {
  WriteRaw("zuvok.dat", "*mac:\n-mac\n");
  AppendKnowledgeBlock("ahoj", "ahoj ako sa mas");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*mac:\n-mac\n*ahoj:\n-ahoj ako sa mas\n");
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed);
}

TEST_F(LearningTest, AppendKnowledgeBlockCreatesNoFile) {
  // A block is added only to a file that is already there.
  AppendKnowledgeBlock("ahoj", "ahoj");
  EXPECT_FALSE(FileExists("zuvok.dat"));
}

TEST_F(LearningTest, LineKeys) {
  struct Case {
    std::string line;
    std::string key;
  };
  // The rows fit one rule: a line with a '*' anywhere gives the text from its second character up
  // to the first ':', or nothing if it has no ':'; a line without '*' is its own key. So "-pes:*"
  // gives "pes", although it is an answer line.
  const Case cases[] = {
      {"*ahoj:", "ahoj"},
      {"*ahoj:x:y", "ahoj"},
      {"*ahoj", ""},
      {"*:ahoj", ""},
      {"-:*", ""},
      {"**:", "*"},
      {"  *pes:", " *pes"},
      {"-mam *pes: doma", "mam *pes"},
      {"-pes:*", "pes"},
      {"-ahoj svet", "-ahoj svet"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LineKey(c.line), c.key) << "line: " << c.line;
}

TEST_F(LearningTest, InsertAnswer) {
  struct Case {
    const char* label;
    std::string knowledge;
    std::string sentence;
    std::string word;
    std::string copy;
  };
  // Places follow from the line keys: "  *pes:" has the key " *pes" and gets no answer, while
  // "-pes:*" and a plain "-abc" equal to the word do. Each copied line ends in a bare LF, so an
  // empty file becomes a single LF.
  const Case cases[] = {
      {"worked example", "*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n", "no ahoj", "ahoj",
       "*ahoj:\n-no ahoj\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n"},
      {"two key lines", "*pes:\n-a\n*mac:\n-b\n*pes:\n-c\n", "pes tu", "pes",
       "*pes:\n-pes tu\n-a\n*mac:\n-b\n*pes:\n-pes tu\n-c\n"},
      {"key line last, no LF", "*mac:\n-x\n*pes:", "pes", "pes", "*mac:\n-x\n*pes:\n-pes\n"},
      {"no key line, line ends normalised", "-a\r\n-b\rc\n\n-d", "pes", "pes", "-a\n-bc\n\n-d\n"},
      {"blanks before the star", "  *pes:\n-x\n", "pes", "pes", "  *pes:\n-x\n"},
      {"star later in an answer", "*a:\n-mam *pes: doma\n", "pes", "pes", "*a:\n-mam *pes: doma\n"},
      {"answer keyed like a key line", "*a:\n-pes:*\n", "pes", "pes", "*a:\n-pes:*\n-pes\n"},
      {"plain line equal to the word", "*a:\n-abc\n-abcd\n", "x -abc", "-abc", "*a:\n-abc\n-x -abc\n-abcd\n"},
      {"key without colon, key with more text", "*pes\n*pes:ok\n", "s", "pes", "*pes\n*pes:ok\n-s\n"},
      {"CR inside a key", "*pe\rs:\r\n-x\r\n", "y", "pes", "*pes:\n-y\n-x\n"},
      {"sentence with markers", "*pes:\n", "*pes: - :-", "pes", "*pes:\n-*pes: - :-\n"},
      {"empty file", "", "pes", "pes", "\n"},
  };
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", c.knowledge);
    // The sentence comes first here, but the word comes first in AppendKnowledgeBlock; with two
    // strings, a swap would still compile.
    InsertAnswer(c.sentence, c.word);
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.copy) << c.label;
    EXPECT_EQ(FileSize("zaloz.dat"), 0) << c.label;
    EXPECT_FALSE(FileExists("temp.dat")) << c.label;
    EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed) << c.label;
    // The rewrite file stays open for writing and empty between insertions, while the knowledge
    // file is closed.
    EXPECT_EQ(RewriteFile.mode(), DataFile::Mode::kWriting) << c.label;
  }
}

TEST_F(LearningTest, InsertAnswerWithoutAKnowledgeFile) {
  InsertAnswer("ahoj", "ahoj");
  EXPECT_FALSE(FileExists("zuvok.dat"));
  EXPECT_FALSE(FileExists("temp.dat"));
  // Unlike an empty knowledge file, a missing one yields no LF.
  EXPECT_EQ(FileSize("zaloz.dat"), 0);
}

TEST_F(LearningTest, TracesEachInsertion) {
  WriteRaw("zuvok.dat", "*pes:\n-a\n*pes:\n");
  {
    StdoutCapture out;
    InsertAnswer("pes a mac", "pes");
    EXPECT_EQ(out.Text(), "");
  }
  DebugEnabled = true;
  StdoutCapture out;
  // The first insertion left both key lines in place, and the added "-pes a mac" is its own key,
  // so there are still exactly two places and two trace lines.
  InsertAnswer("no pes", "pes");
  EXPECT_EQ(out.Text(),
            "Do knowledge base som napisal no pes ku pes\n"
            "Do knowledge base som napisal no pes ku pes\n");
}

}  // namespace
}  // namespace zuvok
