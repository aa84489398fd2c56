// The built program learning and answering, driven through pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "support/program.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::MatchesTranscript;
using testing::ProgramResult;
using testing::ReadRaw;
using testing::RunZuvok;
using testing::ScratchDir;
using testing::WriteRaw;

const std::string kGreeting = "Kto ma to budi ? ";
const std::string kQuestion = "Fakt chces vymazat databazu ?\n";

// Forty copies of one answer: the chance that every skip draw skips is
// one in 3^40, so a reply is certain for any seed.
std::string BlockWithManyAnswers(const std::string& word, const std::string& answer) {
  std::string block = "*" + word + ":\n";
  for (int i = 0; i < 40; ++i) block += "-" + answer + "\n";
  return block;
}

TEST(Learning, TwoLinesAfterRewrite) {
  ScratchDir dir;
  ProgramResult result = RunZuvok("Jano\nrewrite\nano\nahoj svet\nahoj ty\nq\n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nsvet:1\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n");
  EXPECT_EQ(FileSize("zaloz.dat"), 0);
  EXPECT_FALSE(FileExists("temp.dat"));
  // The reply for ahoj is the one answer of its block or, if skipped, the
  // same sentence from the block of svet; skipping both says nothing.
  std::string start = kGreeting + "Jano >" + kQuestion + "Jano >Jano >";
  EXPECT_TRUE(MatchesTranscript(result.out, start + "#ahoj svet\nJano >") ||
              MatchesTranscript(result.out, start + "Jano >"))
      << result.out;
}

TEST(Learning, NothingIsStoredBeforeRewrite) {
  ScratchDir dir;
  ProgramResult result = RunZuvok("Jano\nahoj svet\nahoj svet\nq\n");
  EXPECT_EQ(result.out, kGreeting + "Jano >Jano >Jano >");
  EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("dicdt.dat") || FileExists("zaloz.dat"));
}

TEST(Learning, TraceOfAKnownAndANewWord) {
  ScratchDir dir;
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zuvok.dat", BlockWithManyAnswers("ahoj", "ahoj svet"));
  WriteRaw("zaloz.dat", "");
  ProgramResult result = RunZuvok("Jano\ndebug on\nahoj mac\ndebug off\nnovy\nq\n");
  EXPECT_TRUE(MatchesTranscript(result.out, kGreeting + "Jano >Jano >" +
                                                "Slovo : ahoj. Druh : 1\n"
                                                "Slovo : ahoj. Druh : 1\n"
                                                "#ahoj svet\n"
                                                "Do knowledge base som napisal ahoj mac ku ahoj\n"
                                                "Slovo : ahoj. Druh : 1\n"
                                                "Jano >Jano >Jano >"))
      << result.out;
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nmac:1\nnovy:1\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj mac\n" +
                                      BlockWithManyAnswers("ahoj", "ahoj svet").substr(7) +
                                      "*mac:\n-ahoj mac\n*novy:\n-novy\n");
}

TEST(Learning, KindsEditedByHand) {
  struct Case {
    const char* label;
    std::string entry;
    std::string trace;  // printed for "ahoj" with tracing on
    bool learned_again;
  };
  const Case cases[] = {
      {"ignored", "ahoj:4\n", "Slovo : ahoj. Druh : 4\nSlovo : ahoj. Druh : 4\n", false},
      {"ignored, hexadecimal", "ahoj:$10\n", "Slovo : ahoj. Druh : 16\nSlovo : ahoj. Druh : 16\n", false},
      {"zero", "ahoj:0\n", "Slovo : ahoj. Druh : 0\n", true},
      {"negative", "ahoj:-5\n", "Slovo : ahoj. Druh : -5\n", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string knowledge = BlockWithManyAnswers("ahoj", "stara");
    WriteRaw("dicdt.dat", c.entry);
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("zaloz.dat", "");
    ProgramResult result = RunZuvok("Jano\ndebug on\nahoj\nq\n");
    EXPECT_EQ(result.out, kGreeting + "Jano >Jano >" + c.trace + "Jano >") << c.label;
    EXPECT_EQ(ReadRaw("dicdt.dat"), c.entry + (c.learned_again ? "ahoj:1\n" : "")) << c.label;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge + (c.learned_again ? "*ahoj:\n-ahoj\n" : "")) << c.label;
  }
}

// SIGTERM during --learn through pipes: the note of what is stored comes
// on standard error, with no line end before it, and the process dies by
// the signal; running the command it gives learns the rest, so that the
// files end as one --learn of the whole text leaves them.
TEST(Learning, TerminatedLearningSaysHowToGoOn) {
  std::string text;
  for (int i = 0; i < 150000; ++i) {
    // Every 3,000 lines a line whose word is an answer line of its own
    // starts a new batch.
    if (i % 3000 == 0) text += "bod" + std::to_string(i) + "\n-bod" + std::to_string(i) + " tu\n";
    text += "ahoj slovo" + std::to_string(i) + " svet dnes\n";
  }
  ScratchDir whole;
  WriteRaw("zuvok.dat", "");
  WriteRaw("dicdt.dat", "");
  WriteRaw("text.txt", text);
  ASSERT_EQ(testing::RunZuvokWith({"--learn", "text.txt"}).exit_status, 0);
  const std::string knowledge = ReadRaw("zuvok.dat"), dictionary = ReadRaw("dicdt.dat");

  ScratchDir dir;
  WriteRaw("zuvok.dat", "");
  WriteRaw("dicdt.dat", "");
  WriteRaw("text.txt", text);
  testing::ProgramRun run(dir.path(), {}, {testing::ZuvokBinary(), "--learn", "text.txt"});
  // Some batches stored.
  for (int i = 0; i < 2000 && FileSize("dicdt.dat") < 10000; ++i) ::usleep(5000);
  run.Signal(SIGTERM);
  ProgramResult result = run.Finish();
  ASSERT_EQ(result.signal, SIGTERM) << result.err;
  const std::string stored = "zuvok: stored: the first ";
  ASSERT_TRUE(result.err.starts_with(stored)) << result.err;
  const long lines = std::stol(result.err.substr(stored.size()));
  EXPECT_EQ(result.err, stored + std::to_string(lines) +
                            " lines of text.txt\nzuvok: to go on from the next line: " + "tail -n +" +
                            std::to_string(lines + 1) + " text.txt | zuvok --learn\n");
  const std::string command =
      "tail -n +" + std::to_string(lines + 1) + " text.txt | '" + testing::ZuvokBinary() + "' --learn";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadRaw("zuvok.dat") == knowledge && ReadRaw("dicdt.dat") == dictionary) << lines;
}

}  // namespace
}  // namespace zuvok
