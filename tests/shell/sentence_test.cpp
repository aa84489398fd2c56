// Sentence handling: cutting a line into words and what each word causes.
#include "shell/sentence.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "common/debug_flags.h"
#include "common/random.h"
#include "store/knowledge/reply.h"
#include "support/capture.h"
#include "support/draws.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::CaptureStdout;
using testing::ReadRaw;
using testing::WriteRaw;

class SentenceTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteRaw("dicdt.dat", "");
    WriteRaw("zuvok.dat", "");
  }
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
  // From state 0 the first skip draw skips, so the one answer is not said.
  EXPECT_EQ(CaptureStdout([] { HandleSentence("pes a pes"); }), "");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "pes:1\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*pes:\n-pes a pes\n-pes a pes\n");
}

// Replies come in the order of the words, and the second word's scan meets
// the line that the first word stored: skipping its own block's first
// answer, it says the line inserted under mac.
TEST_F(SentenceTest, TwoAnswerableWordsInOneLine) {
  WriteRaw("dicdt.dat", "pes:1\nmac:1\n");
  WriteRaw("zuvok.dat", "*pes:\n-a\n*mac:\n-b\n");
  testing::PlannedDraws draws = testing::PlanDraws("ASA");
  SetRandomStateForTest(draws.start);
  EXPECT_EQ(CaptureStdout([] { HandleSentence("mac pes"); }),
            std::string(ReplyLabels[draws.labels[0]]) + "b\n" + std::string(ReplyLabels[draws.labels[1]]) +
                "mac pes\n");
  EXPECT_EQ(RandomStateForTest(), draws.end);
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*pes:\n-mac pes\n-a\n*mac:\n-mac pes\n-b\n");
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

// A line that is only followed opens no data file for writing and makes
// no file beside them, whatever its words do: new words, answered ones, a
// last line without LF that the blocks would continue, traced or not.
TEST_F(SentenceTest, ALineOnlyFollowedWritesNothing) {
  struct Case {
    const char* knowledge;
    const char* dictionary;
    const char* line;
  };
  const Case cases[] = {
      {"", "", "ahoj svet"},
      {"*pes:\n-pes tu\n", "pes:1\n", "pes novy pes"},
      {"*pes:\n-pes tu", "pes:1", "novy pes"},
  };
  for (const Case& c : cases) {
    for (bool trace : {false, true}) {
      WriteRaw("zuvok.dat", c.knowledge);
      WriteRaw("dicdt.dat", c.dictionary);
      const int watch = ::inotify_init1(IN_NONBLOCK);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, ".", IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY), 0);
      DebugEnabled = trace;
      CaptureStdout([&] { HandleSentence(c.line, LearningMode::kReadOnly); });
      DebugEnabled = false;
      char events[4096];
      EXPECT_LT(::read(watch, events, sizeof events), 1) << c.line << (trace ? ", traced" : "");
      ::close(watch);
      EXPECT_EQ(ReadRaw("zuvok.dat"), c.knowledge);
      EXPECT_EQ(ReadRaw("dicdt.dat"), c.dictionary);
    }
  }
}

}  // namespace
}  // namespace zuvok
