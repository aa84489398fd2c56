// The built program's options, its exit statuses and what it says on
// standard error, driven through pipes in a fresh directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;
using testing::ZuvokBinary;

ProgramResult RunWith(std::vector<std::string> args, std::string_view input = "",
                      std::function<void()> child_setup = {}) {
  args.insert(args.begin(), ZuvokBinary());
  ProgramRun run(".", std::move(child_setup), args);
  run.Write(input);
  return run.Finish();
}

const std::string kTry = "Try 'zuvok --help' for more information.\n";

TEST(CommandLine, Options) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // a prefix of standard output
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: zuvok [--no-edit]\n", "", 0},
      {{"-h"}, "Usage: zuvok [--no-edit]\n", "", 0},
      {{"--version"}, "zuvok 1.0.0\n", "", 0},
      {{"-V"}, "zuvok 1.0.0\n", "", 0},
      {{"-x"}, "", "zuvok: unrecognized argument '-x'\n" + kTry, 2},
      {{"Jano"}, "", "zuvok: unrecognized argument 'Jano'\n" + kTry, 2},
      {{"--help", "me"}, "", "zuvok: unrecognized argument 'me'\n" + kTry, 2},
      {{"--forget"}, "", "zuvok: option '--forget' needs a SENTENCE\n" + kTry, 2},
      {{"--forget", "a", "b"}, "", "zuvok: unrecognized argument 'b'\n" + kTry, 2},
      {{"--no-edit", "--learn"}, "", "zuvok: unrecognized argument '--learn'\n" + kTry, 2},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The input would be a name and an erase: an option never reads it.
    ProgramResult result = RunWith(c.args, "rewrite\nano\nq\n");
    std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_TRUE(result.out.starts_with(c.out)) << label << ": " << result.out;
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "") << label;
    }
    EXPECT_EQ(result.err, c.err) << label;
    EXPECT_TRUE(result.exited && result.exit_status == c.status) << label;
    EXPECT_FALSE(FileExists("zuvok.dat")) << label;
  }
}

// Through pipes, --no-edit changes nothing: the same dialogue, the same
// files.
TEST(CommandLine, NoEditConversesAsWithout) {
  // Only new words, so that no reply is drawn at random.
  const std::string script = "Jano\nrewrite\nano\nahoj svet\nnove\x1b[A slovo\ncredits\nq\n";
  std::vector<ProgramResult> results;
  std::vector<std::string> knowledge;
  for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"--no-edit"}}) {
    ScratchDir dir;
    results.push_back(RunWith(args, script));
    knowledge.push_back(ReadRaw("zuvok.dat"));
  }
  EXPECT_TRUE(
      results[0].out.starts_with("Kto ma to budi ? Jano >Fakt chces vymazat databazu ?\nJano >Jano >Jano >"))
      << results[0].out;
  EXPECT_EQ(results[1].out, results[0].out);
  EXPECT_EQ(results[1].err, results[0].err);
  EXPECT_TRUE(results[0].exited && results[0].exit_status == 0 && results[1].exited &&
              results[1].exit_status == 0);
  EXPECT_EQ(knowledge[1], knowledge[0]);
  EXPECT_NE(knowledge[0].find("-nove\x1b[A slovo\n"), std::string::npos) << knowledge[0];
}

TEST(CommandLine, TheUsageNamesWhatTheUserNeeds) {
  ScratchDir dir;
  std::string usage = RunWith({"--help"}).out;
  for (const char* part :
       {"zuvok [--no-edit]", "zuvok --learn [FILE...]", "zuvok --forget SENTENCE", "  q ", "debug on",
        "debug off", "credits", "rewrite", "dicdt.dat", "zuvok.dat", "zaloz.dat", "temp.dat", "zuvok(1)"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// Output that cannot be written is an error at the end, not a success.
TEST(CommandLine, StandardOutputThatFails) {
  auto to_full = [] {
    int fd = ::open("/dev/full", O_WRONLY);
    ::dup2(fd, STDOUT_FILENO);
  };
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  for (const Case& c : {Case{{}, "Jano\nq\n"}, Case{{}, "Jano\n"}, Case{{"--version"}, ""}}) {
    ScratchDir dir;
    ProgramResult result = RunWith(c.args, c.input, to_full);
    EXPECT_TRUE(result.exited && result.exit_status == 1) << result.exit_status;
    EXPECT_EQ(result.err, "zuvok: write error: No space left on device\n");
  }
}

void MakeDataFiles(const std::string& knowledge, const std::string& dictionary) {
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
}

// --learn leaves the files that a conversation of the same lines leaves,
// command words left out; it prints nothing.
TEST(CommandLine, LearnAsAConversationWould) {
  std::mt19937 random(1515);
  const std::vector<std::string> words = {"pes",   "ahoj",  "mac",   "p:s", "-pes",
                                          "*pes:", "abc:0", "strom", "noc"};
  std::string text;
  std::string typed = "Ucitel\n";
  for (int i = 0; i < 300; ++i) {
    std::string line;
    for (int k = 1 + random() % 5; k > 0; --k) line += words[random() % words.size()] + (k > 1 ? " " : "");
    if (i % 50 == 7) line += "\r";
    text += line + "\n";
    typed += line + "\n";
    if (i % 100 == 3) text += "debug on\ncredits\nq\nrewrite\n";  // passed over
  }
  const std::string knowledge = "*pes:\r\n-stary pes\r\n*noc:\n-tma\n-no LF";
  const std::string dictionary = "pes:1\nnoc:2\nmac:0\nstrom:4\n";
  ScratchDir talk;
  MakeDataFiles(knowledge, dictionary);
  ProgramResult conversation = testing::RunZuvok(typed + "q\n");
  ASSERT_TRUE(conversation.exited && conversation.exit_status == 0);
  const std::string talked_knowledge = ReadRaw("zuvok.dat"), talked_dictionary = ReadRaw("dicdt.dat");

  ScratchDir learn;
  MakeDataFiles(knowledge, dictionary);
  WriteRaw("text.txt", text);
  ProgramResult learned = RunWith({"--learn", "text.txt"});
  EXPECT_TRUE(learned.exited && learned.exit_status == 0) << learned.err;
  EXPECT_EQ(learned.out, "");
  EXPECT_EQ(learned.err, "");
  EXPECT_EQ(ReadRaw("zuvok.dat"), talked_knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), talked_dictionary);

  ScratchDir piped;
  MakeDataFiles(knowledge, dictionary);
  ProgramResult from_input = RunWith({"--learn"}, text);
  EXPECT_TRUE(from_input.exited && from_input.exit_status == 0) << from_input.err;
  EXPECT_EQ(ReadRaw("zuvok.dat"), talked_knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), talked_dictionary);
}

TEST(CommandLine, LearnFailures) {
  {
    ScratchDir dir;  // no data files: nothing is written, and the user is told how to make them
    WriteRaw("dicdt.dat", "");
    WriteRaw("text.txt", "ahoj svet\n");
    ProgramResult result = RunWith({"--learn", "text.txt"});
    EXPECT_TRUE(result.exited && result.exit_status == 1);
    EXPECT_NE(result.err.find("zuvok: zuvok.dat: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("rewrite"), std::string::npos) << result.err;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "");
    EXPECT_FALSE(FileExists("zuvok.dat"));
  }
  for (const char* bad : {"missing.txt", "a-directory"}) {
    ScratchDir dir;  // the lines before the unreadable file stay learned
    MakeDataFiles("", "");
    WriteRaw("good.txt", "ahoj svet\n");
    ASSERT_EQ(::mkdir("a-directory", 0755), 0);
    ProgramResult result = RunWith({"--learn", "good.txt", bad, "good.txt"});
    EXPECT_TRUE(result.exited && result.exit_status == 1) << bad;
    EXPECT_TRUE(result.err.starts_with(std::string("zuvok: ") + bad + ": ")) << result.err;
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj svet\n*svet:\n-ahoj svet\n") << bad;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nsvet:1\n") << bad;
  }
}

TEST(CommandLine, Forget) {
  ScratchDir dir;
  MakeDataFiles("*ahoj:\n-zle slovo\n-dobre slovo\n*zle:\n-zle slovo\n", "ahoj:1\nzle:1\n");
  ProgramResult removed = RunWith({"--forget", "zle slovo"});
  EXPECT_EQ(removed.out, "2\n");
  EXPECT_TRUE(removed.exited && removed.exit_status == 0);
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-dobre slovo\n*zle:\n");
  ProgramResult none = RunWith({"--forget", "zle slovo"});
  EXPECT_EQ(none.out, "0\n");
  EXPECT_TRUE(none.exited && none.exit_status == 1);
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-dobre slovo\n*zle:\n");
}

}  // namespace
}  // namespace zuvok
