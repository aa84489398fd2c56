// Sentence handling: cutting a line into words and what each word causes.
#include "shell/sentence.h"

#include <gtest/gtest.h>

#include <string>

#include "common/random.h"
#include "store/file_set.h"
#include "support/capture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using namespace std::string_literals;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::StdoutCapture;
using testing::WriteRaw;

class SentenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindDataFiles();
    WriteRaw("dicdt.dat", "");
    WriteRaw("zuvok.dat", "");
  }
  ScratchDir dir_;
};

// New words are added to the dictionary in the order they are cut, so the
// dictionary shows which pieces counted.
TEST_F(SentenceTest, WordsAreCutAtEveryBlank) {
  struct Case {
    std::string line;
    std::string dictionary;
  };
  const Case cases[] = {
      {"ahoj ako sa mas", "ahoj:1\nako:1\nmas:1\n"},
      {"  ahoj  ", "ahoj:1\n"},
      {"ahoj  ako ", "ahoj:1\nako:1\n"},
      {"ahoj\tako", "ahoj\tako:1\n"},
      {"ab ab abc", "abc:1\n"},
      {"\xc4\x8do to", "\xc4\x8do:1\n"},
      {"ahoj, ahoj", "ahoj,:1\nahoj:1\n"},
      {"", ""},
      {"   ", ""},
      {"a b cd", ""},
  };
  for (const Case& c : cases) {
    WriteRaw("dicdt.dat", "");
    WriteRaw("zuvok.dat", "");
    HandleSentence(c.line);
    EXPECT_EQ(ReadRaw("dicdt.dat"), c.dictionary) << "line: \"" << c.line << "\"";
  }
}

TEST_F(SentenceTest, ANewWordIsLearnedThenAnsweredInTheSameLine) {
  SetRandomStateForTest(0);
  StdoutCapture out;
  HandleSentence("pes a pes");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "pes:1\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*pes:\n-pes a pes\n-pes a pes\n");
  // From state 0 the first skip draw skips, so the one answer is not said.
  EXPECT_EQ(out.Text(), "");
}

TEST_F(SentenceTest, KindsDecideWhatHappens) {
  struct Case {
    const char* label;
    std::string dictionary;
    std::string dictionary_after;
    std::string knowledge_after;
  };
  const std::string knowledge = "*ahoj:\n-stara\n";
  const Case cases[] = {
      {"ignored", "ahoj:4\n", "ahoj:4\n", knowledge},
      {"ignored, large", "ahoj:2147483647\n", "ahoj:2147483647\n", knowledge},
      {"answerable", "ahoj:3\n", "ahoj:3\n", "*ahoj:\n-ahoj\n-stara\n"},
      {"zero is new", "ahoj:0\n", "ahoj:0\nahoj:1\n", knowledge + "*ahoj:\n-ahoj\n"},
      {"negative is new", "ahoj:-2\n", "ahoj:-2\nahoj:1\n", knowledge + "*ahoj:\n-ahoj\n"},
  };
  for (const Case& c : cases) {
    WriteRaw("dicdt.dat", c.dictionary);
    WriteRaw("zuvok.dat", knowledge);
    HandleSentence("ahoj");
    EXPECT_EQ(ReadRaw("dicdt.dat"), c.dictionary_after) << c.label;
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.knowledge_after) << c.label;
  }
}

}  // namespace
}  // namespace zuvok
