// What a power cut or a removed directory leaves, and what the next line
// makes of it: a tail of NUL bytes where an append had not reached the
// disk is taken back before anything is stored; a directory that is gone
// is told once.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::Count;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WholeLines;
using testing::WriteRaw;

// A cut between an append's write and its sync may leave the file's new
// size with zeros in place of the data: the next line's store takes the
// zeros back, so that they never join a stored line, by the append of a
// new word's block as by the copy of an answered line.
TEST(PowerCutTail, TheNextLineTakesBackTheZeros) {
  struct Case {
    const char* label;
    const char* line;
    size_t knowledge_zeros, dictionary_zeros;
    std::string knowledge, dictionary;  // afterwards
  };
  const std::string new_word = "*pes:\n-pes\n*novy:\n-novy slovo\n*slovo:\n-novy slovo\n";
  const std::string answered = "*pes:\n-pes a novy\n-pes\n*novy:\n-pes a novy\n";
  const Case cases[] = {
      {"new words, a page of zeros in each", "novy slovo", 4096, 4096, new_word, "pes:1\nnovy:1\nslovo:1\n"},
      {"new words, one zero and more than two pages", "novy slovo", 1, 10000, new_word,
       "pes:1\nnovy:1\nslovo:1\n"},
      {"new words, zeros in the knowledge file only", "novy slovo", 5000, 0, new_word,
       "pes:1\nnovy:1\nslovo:1\n"},
      {"an answered line, a page of zeros in each", "pes a novy", 4096, 4096, answered, "pes:1\nnovy:1\n"},
      {"an answered line, zeros in the dictionary only", "pes a novy", 0, 8193, answered, "pes:1\nnovy:1\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", "*pes:\n-pes\n" + std::string(c.knowledge_zeros, '\0'));
    WriteRaw("dicdt.dat", "pes:1\n" + std::string(c.dictionary_zeros, '\0'));
    WriteRaw("zaloz.dat", "");
    ProgramResult result = testing::RunZuvok("Jano\n" + std::string(c.line) + "\nq\n");
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label;
    EXPECT_EQ(result.err, "") << c.label;
    const std::string knowledge = ReadRaw("zuvok.dat"), dictionary = ReadRaw("dicdt.dat");
    EXPECT_TRUE(WholeLines(knowledge)) << c.label;
    EXPECT_TRUE(WholeLines(dictionary)) << c.label;
    EXPECT_EQ(knowledge, c.knowledge) << c.label;
    EXPECT_EQ(dictionary, c.dictionary) << c.label;
  }
}

// A cut can also leave the first bytes of an append and zeros after them,
// where the append spanned pages and only the first reached the disk: a
// line cut short, then the zeros. Every append ends in an LF, so what
// follows the last LF before such zeros is the rest of that append and
// goes with them; otherwise it joins the next append, and its words get a
// second block under a key line full of zeros.
TEST(PowerCutTail, ACutLineBeforeTheZerosGoesWithThem) {
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*pes:\n-pes\n*nov" + std::string(4096, '\0'));
  WriteRaw("dicdt.dat", "pes:1\nno" + std::string(4096, '\0'));
  WriteRaw("zaloz.dat", "");
  ProgramResult result = testing::RunZuvok("Jano\nnovy slovo\nnovy\nq\n");
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  const std::string knowledge = ReadRaw("zuvok.dat"), dictionary = ReadRaw("dicdt.dat");
  EXPECT_TRUE(WholeLines(knowledge));
  EXPECT_TRUE(WholeLines(dictionary));
  EXPECT_EQ(dictionary, "pes:1\nnovy:1\nslovo:1\n");
  EXPECT_EQ(knowledge, "*pes:\n-pes\n*novy:\n-novy\n-novy slovo\n*slovo:\n-novy slovo\n");
}

// A copy named for its exchange outlives a process killed between the
// naming and the exchange: the next rewrite removes it once it is old
// enough to be nobody's at work, and leaves other files of like names.
TEST(LeftoverCopies, AreRemovedByTheNextRewrite) {
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  struct Case {
    const char* name;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {"zuvok.dat.zaloz-k3Xq9z", true, true},    // left by a kill
      {"zuvok.dat.zaloz-a1b2c3", false, false},  // perhaps in flight
      {"zuvok.dat.zaloz-abc", true, false},      // not such a name
      {"dicdt.dat.zaloz-k3Xq9z", true, false},
  };
  for (const Case& c : cases) {
    WriteRaw(c.name, "*ahoj:\n");
    if (c.old) {
      const struct timeval long_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimes(c.name, long_ago), 0);
    }
  }
  ProgramResult result = testing::RunZuvok("Jano\nahoj ty\nq\n");
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_NE(ReadRaw("zuvok.dat").find("-ahoj ty\n"), std::string::npos);
  for (const Case& c : cases) EXPECT_EQ(testing::FileExists(c.name), !c.removed) << c.name;
}

// The working directory removed under a conversation: the next line is
// told once on standard error, the conversation goes on and ends well.
TEST(RemovedDirectory, IsToldOnceAndTheConversationGoesOn) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory("tu"));
  const std::string knowledge = testing::BigKnowledge(0);  // a reply is certain
  WriteRaw("tu/zuvok.dat", knowledge);
  WriteRaw("tu/dicdt.dat", "ahoj:1\n");
  WriteRaw("tu/zaloz.dat", "");
  ProgramRun run(dir.path() + "/tu");
  run.Write("Jano\nahoj ty\n");
  ASSERT_TRUE(run.WaitForOutput("\nJano >")) << run.out();  // the reply, then the next prompt
  EXPECT_EQ(ReadRaw("tu/zuvok.dat"), testing::WithAhojTy(knowledge)) << "stored before the removal";
  std::filesystem::remove_all("tu");
  run.Write("ahoj znova\nnove slovo\nahoj a zase\nq\n");
  ProgramResult result = run.Finish(20000);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "zuvok: .: the working directory was removed; nothing more is stored\n");
  EXPECT_EQ(Count(result.out, "Jano >"), 5u) << result.out;
}

}  // namespace
}  // namespace zuvok
