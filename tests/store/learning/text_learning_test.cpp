// Learning a text in batches against the word-by-word conversation of the
// same lines, and forgetting an answer.
#include "store/learning/text_learning.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store/durable/file_set.h"
#include "store/files/data_file.h"
#include "support/fixture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ReadRaw;
using testing::ReferenceFiles;
using testing::WriteRaw;

// Holds batched learning to the result of a plain conversation: TextLearning and a reference model
// get the same starting files and the same lines, and both files must match byte for byte. One
// test generates files and lines at random, the other lists awkward ones by hand. Both go through
// ExpectAsInAConversation, which takes the files by value, so the reference changes its own copy
// and a caller can reuse the same start with another batch size.
class TextLearningTest : public testing::ProgramTest {
 protected:
  // Learns lines into files in batches of at most batch_bytes, as --learn
  // does, and checks the files against a conversation of the same lines.
  void ExpectAsInAConversation(ReferenceFiles files, const std::vector<std::string>& lines,
                               size_t batch_bytes, const std::string& label) {
    WriteRaw("zuvok.dat", *files.knowledge);
    WriteRaw("dicdt.dat", *files.dictionary);
    const std::optional<WriteLock> lock = TakeWriteLock();
    TextLearning batch(batch_bytes);
    int batches = 1;
    for (const std::string& line : lines) {
      // A refused line is not in the batch. It has to be added again after Store, or it would be
      // lost, and an emptied batch must take it whatever its length.
      if (batch.Add(line)) continue;
      ASSERT_TRUE(batch.Store(*lock)) << label;
      ++batches;
      ASSERT_TRUE(batch.Add(line)) << label;
    }
    // The last batch was never refused a line, so nothing in the loop has stored it.
    ASSERT_TRUE(batch.Store(*lock)) << label;
    uint32_t state = 0;  // the draws choose replies, never what is stored
    for (const std::string& line : lines) testing::HandleSentenceInReference(files, line, state, false);
    ASSERT_EQ(ReadRaw("zuvok.dat"), *files.knowledge) << label << ", " << batches << " batches";
    ASSERT_EQ(ReadRaw("dicdt.dat"), *files.dictionary) << label << ", " << batches << " batches";
  }
};

// Words that collide once stored: "abc:5" with kind 2 makes the dictionary line "abc:5:2", which
// reads as the word "abc" of kind 5, and "-pes" or "*pes:" look like answer and key lines.
const std::vector<std::string> kWords = {"pes",   "ahoj",  "mac",   "-pes",   "p:s",    "ne*m",
                                         "abc:5", "*pes:", "pes:",  "x-y",    "ahojte", "-ahoj",
                                         "abc",   "-abc",  "abc:0", "abc:$1F"};

std::string AnyWord(std::mt19937& random) { return kWords[random() % kWords.size()]; }

TEST_F(TextLearningTest, GeneratedTextsAndFiles) {
  // The fixed seed lets the same build repeat a failing round; the label gives its number.
  std::mt19937 random(151222);
  // All three groups occur: 1, 2 and 0x3 are answered, 0 and -1 are new, 4 and $1F are ignored.
  static const std::vector<std::string> kKinds = {"1", "2", "0", "-1", "4", "$1F", "0x3", "1\r"};
  for (int round = 0; round < 300; ++round) {
    ReferenceFiles files{"", ""};
    for (size_t blocks = random() % 10; blocks > 0; --blocks) {
      *files.knowledge +=
          (random() % 8 ? "*" : "y*") + AnyWord(random) + ":" + (random() % 7 ? "\n" : "\r\n");
      for (size_t answers = random() % 3; answers > 0; --answers) {
        *files.knowledge += "-" + AnyWord(random) + " " + AnyWord(random) + (random() % 9 ? "\n" : "\r\n");
      }
      if (random() % 10 == 0) *files.knowledge += AnyWord(random) + "\n";
    }
    // Without a final LF, an appended block continues this line, while an answer inserted first
    // ends it, so the order of the words in a line matters.
    if (random() % 4 == 0) *files.knowledge += "-no line end";
    for (size_t entries = random() % 8; entries > 0; --entries) {
      *files.dictionary += AnyWord(random) + ":" + kKinds[random() % kKinds.size()] + "\n";
    }
    if (random() % 5 == 0) *files.dictionary += AnyWord(random) + ":1";
    std::vector<std::string> lines;
    for (size_t count = random() % 25; count > 0; --count) {
      std::string line;
      for (size_t pieces = 1 + random() % 4; pieces > 0; --pieces)
        line += AnyWord(random) + (pieces > 1 ? " " : "");
      if (random() % 10 == 0) line = "a " + line + "  ";
      lines.push_back(line);
    }
    // Every third round gets a small budget so that storing between lines is tried too. A
    // generated line has at most 35 bytes: four words of 7, three blanks, and 4 more from the
    // padding.
    const size_t budget = round % 3 == 0 ? 200 : TextLearning::kBatchBytes;
    ExpectAsInAConversation(files, lines, budget, "round " + std::to_string(round));
    // A fatal assertion in the helper returns only from the helper, so the round has to be stopped
    // here.
    if (HasFatalFailure()) return;
  }
}

TEST_F(TextLearningTest, AwkwardTexts) {
  struct Case {
    const char* label;
    ReferenceFiles files;
    std::vector<std::string> lines;
  };
  // Some cases depend on what earlier lines stored. Learning "abcd" leaves the line "-abcd", which
  // equals the later word "-abcd" and so becomes a place for its answers beside its own key line.
  const Case cases[] = {
      {"new, then answered, newest first", {"", ""}, {"ahoj svet", "ahoj ty", "ahoj zas", "svet ahoj"}},
      {"several key lines", {"*pes:\n-a\n*mac:\n*pes:\n-b\n", "pes:1\n"}, {"pes mac", "pes"}},
      {"kinds edited by hand",
       {"*pes:\n-a\n", "pes:0\nmac:4\nabc:$2\nahoj:0x1\n"},
       {"pes mac abc ahoj", "pes mac"}},
      {"CR LF files", {"*pes:\r\n-a\r\n", "pes:1\r\n"}, {"pes novy", "novy pes"}},
      {"answer lines are their own keys", {"*a:\n-pes:*\n-mam *pes: doma\n", "pes:1\n"}, {"pes"}},
      {"a word that is a stored line", {"", ""}, {"abcd", "-abcd", "-abcd abcd"}},
      {"no LF at the end, block first", {"*pes:\n-a", "pes:1\n"}, {"novy pes"}},
      {"no LF at the end, answer first", {"*pes:\n-a", "pes:1\n"}, {"pes novy"}},
      {"dictionary without LF at the end", {"*pes:\n", "pes:4"}, {"mac pes", "pes"}},
      {"words with colons", {"", "ahoj:1\n"}, {"ahoj:5 ahoj", "ahoj ahoj:5"}},
  };
  for (const Case& c : cases) {
    // With a budget of 1 every line here is over the limit, which tests that an empty batch still
    // accepts it; the full budget lets the lines of a case share a batch.
    for (size_t budget : {size_t{1}, TextLearning::kBatchBytes}) {
      ExpectAsInAConversation(c.files, c.lines, budget, c.label);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zuvok
