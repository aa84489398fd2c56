// Reply selection: the scan of the knowledge file and its draws.
#include "store/knowledge/reply.h"

#include <gtest/gtest.h>

#include <string>

#include "common/random.h"
#include "store/durable/file_set.h"
#include "store/learning/line_learning.h"
#include "support/capture.h"
#include "support/draws.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::CaptureStdout;
using testing::DrawFrom;
using testing::PlanDraws;
using testing::WriteRaw;

// Runs one answerable word through LineLearning over a prepared knowledge file and compares both
// the printed reply and the random state left behind. Speak writes the file, learns the word and
// returns what was printed. The random state is global, so a test that depends on draws sets it
// just before the call and reads it just after; a draw too many or too few can show there even
// when the text is right. PlanDraws turns a wanted run of skips and accepts into a start state,
// the labels drawn on the way and the end state.
class ReplyTest : public testing::ProgramTest {
 protected:
  // Taken in the empty directory: no lock file is made.
  const WriteLock lock_{*TakeWriteLock()};

  // What the program prints for word, answerable, over the knowledge file.
  std::string Speak(const std::string& knowledge, const std::string& word) {
    WriteRaw("zuvok.dat", knowledge);
    return CaptureStdout([&] {
      LineLearning learning(word, lock_);
      const std::string_view words[] = {word};
      const WordKind kinds[] = {kLearnedKind};
      learning.LearnWords(words, kinds);
      // Store also puts the word into the file as an answer, yet the reply comes from the older
      // text: accepting at the first draw over kWorkedExample prints "ahoj ako sa mas", not
      // "ahoj".
      learning.Store();
    });
  }
};

// For "ahoj" this holds four places to draw at, one for each '-' from the key line on: "ahoj ako
// sa mas", "ahoj - vitaj", " vitaj" after the inner '-', and "mam psa" in the next block.
const std::string kWorkedExample = "*ahoj:\n-ahoj ako sa mas\n-ahoj - vitaj\n*pes:\n-mam psa\n";

TEST_F(ReplyTest, WorkedExampleFromStateZero) {
  SetRandomStateForTest(0);
  EXPECT_EQ(Speak(kWorkedExample, "ahoj"), "Vantrel > vitaj\n");
  uint32_t state = 0;
  // Four draws: skip, skip, accept at the inner '-', then one for the label. The blank before
  // "vitaj" is the one that follows that '-'.
  for (int i = 0; i < 4; ++i) DrawFrom(state, 1);
  EXPECT_EQ(RandomStateForTest(), state);
}

// The labels, written out: the program's table must not drift from them.
TEST_F(ReplyTest, TheFiveLabels) {
  const std::string_view labels[] = {"Pendrisk >", "Vantrel >", "Dovi >", "ORNA >", "Zuvok >"};
  // Fatal on purpose, because the loop below indexes labels by the size of the program's table.
  ASSERT_EQ(ReplyLabels.size(), std::size(labels));
  for (size_t i = 0; i < ReplyLabels.size(); ++i) EXPECT_EQ(ReplyLabels[i], labels[i]) << i;
}

TEST_F(ReplyTest, NoMatchingKeyMeansNoDraw) {
  // Near misses of a key: an empty file, another word, no colon, no star, another letter case, and
  // a blank before the colon.
  for (const char* knowledge :
       {"", "*pes:\n-mam psa\n", "*ahoj\n-x\n", "-ahoj\n", "*Ahoj:\n-x\n", "*ahoj :\n-x\n"}) {
    SetRandomStateForTest(12345);
    EXPECT_EQ(Speak(knowledge, "ahoj"), "") << knowledge;
    EXPECT_EQ(RandomStateForTest(), 12345u) << knowledge;
  }
  ::unlink("zuvok.dat");
  // A missing file must act like one without the key. Speak would create the file, so its steps
  // are repeated here without the write.
  std::string output = CaptureStdout([this] {
    LineLearning learning("ahoj", lock_);
    const std::string_view words[] = {"ahoj"};
    const WordKind kinds[] = {kLearnedKind};
    learning.LearnWords(words, kinds);
    learning.Store();
  });
  EXPECT_EQ(output, "");
  EXPECT_EQ(RandomStateForTest(), 12345u);
}

// Each case names the skip decisions the scan must meet in order ('S' skip,
// 'A' accept); "#" in the expected output stands for the label drawn after
// each accept.
TEST_F(ReplyTest, ScanCases) {
  struct Case {
    const char* label;
    std::string knowledge;
    std::string word;
    std::string plan;
    std::string expected;
  };
  // After a key matches, the rest of its line is passed over: in "-jo *ahoj: - tu" the '-' before
  // "tu" costs no draw, so "SA" lands on "druha". An accepted answer is printed to its line end
  // without looking for keys in it, and the scan then waits for the next matching key, which is
  // why "AA" gives a and c but never b.
  const Case cases[] = {
      {"newest answer", kWorkedExample, "ahoj", "A", "#ahoj ako sa mas\n"},
      {"tail of an answer", kWorkedExample, "ahoj", "SSA", "# vitaj\n"},
      {"carried into the next block", kWorkedExample, "ahoj", "SSSA", "#mam psa\n"},
      {"all skipped", kWorkedExample, "ahoj", "SSSS", ""},
      {"empty answer before LF", "*pes:\n-\n-b\n", "pes", "A", "#\n"},
      {"empty answer at the end of the file", "*pes:\n-", "pes", "A", "#\n"},
      {"last answer without LF", "*pes:\n-hav", "pes", "A", "#hav\n"},
      {"key line last", "*a:\n-x\n*pes:", "pes", "", ""},
      {"star in a skipped answer names the word", "*ahoj:\n-jo *ahoj: - tu\n-druha\n", "ahoj", "SA",
       "#druha\n"},
      {"star in another block's answer", "*a:\n-x *pes: y\n-z\n", "pes", "A", "#z\n"},
      {"two key lines, two replies", "*pes:\n-a\n*mac:\n-b\n*pes:\n-c\n", "pes", "AA", "#a\n#c\n"},
      {"two key lines, second only", "*pes:\n-a\n*mac:\n-b\n*pes:\n-c\n", "pes", "SSA", "#c\n"},
      {"CR LF line ends", "*pes:\r\n-od\rpo\r\n", "pes", "A", "#odpo\n"},
      {"CR inside a key", "*p\res:\r\n-x\r\n", "pes", "A", "#x\n"},
      {"blanks before markers", "  *pes:\n  -hej\n", "pes", "A", "#hej\n"},
      {"printed answer keeps its markers", "*pes:\n-a *pes: -b\n-c\n", "pes", "A", "#a *pes: -b\n"},
      {"key with text after its colon", "*pes:x:y\n-a\n", "pes", "A", "#a\n"},
      {"byte 26 and NUL are ordinary", std::string("*pes:\n\x1a\0-z\n", 11), "pes", "A", "#z\n"},
  };
  for (const Case& c : cases) {
    testing::PlannedDraws draws = PlanDraws(c.plan);
    std::string expected;
    size_t next_label = 0;
    for (char ch : c.expected) {
      if (ch == '#') {
        // The first '#' takes the first planned label, the second the next, so a case may not have
        // more '#' than 'A' in its plan.
        expected += ReplyLabels[draws.labels[next_label++]];
      } else {
        expected += ch;
      }
    }
    SetRandomStateForTest(draws.start);
    EXPECT_EQ(Speak(c.knowledge, c.word), expected) << c.label;
    // Catches draws the text can't show, such as one made at "-c" after "-a" was accepted.
    EXPECT_EQ(RandomStateForTest(), draws.end) << c.label;
  }
}

}  // namespace
}  // namespace zuvok
