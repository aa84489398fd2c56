// The built program's options, its exit statuses and what it says on
// standard error, driven through pipes in a fresh directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

using testing::RunZuvokWith;

void MakeDataFiles(const std::string& knowledge, const std::string& dictionary) {
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
}

const std::string kTry = "Try 'zuvok --help' for more information.\n";

TEST(CommandLine, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // a prefix of standard output
  };
  const Case cases[] = {
      {{"--help"}, "Usage: zuvok "},
      {{"-h"}, "Usage: zuvok "},
      {{"--he"}, "Usage: zuvok "},
      {{"--version"}, "zuvok 1.0.0\nCopyright (C) 2026 Zuvok developers\nLicense MIT: "},
      {{"-V"}, "zuvok 1.0.0\n"},
      // They win over every other option, as in GNU programs: the first
      // of them, wherever it stands.
      {{"--help", "--version"}, "Usage: zuvok "},
      {{"--version", "--help"}, "zuvok 1.0.0\n"},
      {{"-hV"}, "Usage: zuvok "},
      {{"--help", "me"}, "Usage: zuvok "},
      {{"--init", "--stats", "--help"}, "Usage: zuvok "},
      {{"--show=x", "--show=y", "-V"}, "zuvok 1.0.0\n"},
      {{"-n", "--learn", "--version"}, "zuvok 1.0.0\n"},
      {{"-C", "missing", "--help"}, "Usage: zuvok "},
      {{"Jano", "--help", "--bogus"}, "Usage: zuvok "},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The input would be a name and an erase: an option never reads it.
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    ProgramResult result = RunZuvokWith(c.args, "rewrite\nano\nq\n");
    EXPECT_TRUE(result.out.starts_with(c.out)) << label << ": " << result.out;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_TRUE(result.exited && result.exit_status == 0) << label;
    EXPECT_FALSE(FileExists("zuvok.dat")) << label;
  }
}

// A misuse is told in one line and a pointer to --help, with status 2,
// before anything else is done: no directory is entered, no file is made
// and the input is not read.
TEST(CommandLine, Misuses) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"-nx"}, "invalid option -- 'x'"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--s"}, "option '--s' is ambiguous; possibilities: '--stats' '--show'"},
      {{"--stats=all"}, "option '--stats' doesn't allow an argument"},
      {{"--forget"}, "option '--forget' requires an argument"},
      {{"--show"}, "option '--show' requires an argument"},
      {{"-C"}, "option requires an argument -- 'C'"},
      {{"--show="}, "option '--show' needs a WORD"},
      {{"Jano"}, "unrecognized argument 'Jano'"},
      {{"-"}, "unrecognized argument '-'"},
      {{"--forget", "a", "b"}, "unrecognized argument 'b'"},
      {{"--", "--stats"}, "unrecognized argument '--stats'"},
      {{"-n", "--", "x"}, "unrecognized argument 'x'"},
      {{"--learn", "--forget", "x"}, "options '--learn' and '--forget' do not go together"},
      {{"--stats", "--show", "x"}, "options '--stats' and '--show' do not go together"},
      {{"--show=x", "--init"}, "options '--show' and '--init' do not go together"},
      {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
      {{"--show=a", "--show=b"}, "option '--show' may be given only once"},
      {{"--show", "a", "--show", "b"}, "option '--show' may be given only once"},
      {{"--forget=a", "--forget=b"}, "option '--forget' may be given only once"},
      {{"-n", "--stats"}, "options '--no-learn' and '--stats' do not go together"},
      {{"--init", "--no-learn"}, "options '--no-learn' and '--init' do not go together"},
      {{"--learn", "-n", "text.txt"}, "options '--no-learn' and '--learn' do not go together"},
      {{"--no-edit", "--learn"}, "options '--no-edit' and '--learn' do not go together"},
      {{"-C", "missing", "--bogus"}, "unrecognized option '--bogus'"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    ProgramResult result = RunZuvokWith(c.args, "Jano\nrewrite\nano\nq\n");
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.err, "zuvok: " + c.message + "\n" + kTry) << label;
    EXPECT_TRUE(result.exited && result.exit_status == 2) << label;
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
    results.push_back(RunZuvokWith(args, script));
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

TEST(CommandLine, TheUsageNamesEveryOptionAndWhatTheUserNeeds) {
  ScratchDir dir;
  std::string usage = RunZuvokWith({"--help"}).out;
  for (const char* part :
       {"zuvok [-n] [--no-edit] [-C DIR]", "-C, --directory=DIR", "-n, --no-learn", "--init",
        "--learn [FILE...]", "--learn=FILE", "--forget=SENTENCE", "--stats", "--show=WORD", "-h, --help",
        "-V, --version", "--forget SENTENCE", "zuvok [-C DIR] --show WORD", "  q ", "debug on", "debug off",
        "credits", "rewrite", "dicdt.dat", "zuvok.dat", "zaloz.dat", "temp.dat", "Exit status", "zuvok(1)",
        // The program's own texts in English, and its speakers.
        "Kto ma to budi ?               Who is waking me up?",
        "Fakt chces vymazat databazu ?  Do you really want to erase the database?",
        "Esteze tak :-)                 Just as well :-)",
        "Pendrisk, Vantrel, Dovi, ORNA and Zuvok are the program's own speakers",
        // What goes together, and what -- does.
        "-C goes with every option, and -n with --no-edit; no other two go\ntogether;",
        "--help and --version win over every other option",
        "-- ends the\noptions, so that a FILE after it may start with -."}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// The forms of GNU options, each with its effect: a value after '=' or in
// the next argument, one that begins with '-', abbreviations, combined
// short options, operands before the option, and "--".
TEST(CommandLine, TheFormsOfOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string knowledge;  // after the run
  };
  const std::string knowledge = "*ahoj:\n--zle\n-dobre\n";
  const Case cases[] = {
      {{"--forget", "-zle"}, "*ahoj:\n-dobre\n"},
      {{"--forget=-zle"}, "*ahoj:\n-dobre\n"},
      {{"--forg=-zle"}, "*ahoj:\n-dobre\n"},
      {{"--learn=a.txt", "b.txt"}, "*ahoj:\n-ahoj b\n-ahoj a\n--zle\n-dobre\n"},
      {{"b.txt", "--learn", "a.txt"}, "*ahoj:\n-ahoj a\n-ahoj b\n--zle\n-dobre\n"},
      {{"--learn", "--", "-c.txt"}, "*ahoj:\n-ahoj c\n--zle\n-dobre\n"},
      {{"--learn", "-"}, "*ahoj:\n-ahoj vstup\n--zle\n-dobre\n*vstup:\n-ahoj vstup\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    MakeDataFiles(knowledge, "ahoj:1\n");
    WriteRaw("a.txt", "ahoj a\n");
    WriteRaw("b.txt", "ahoj b\n");
    WriteRaw("-c.txt", "ahoj c\n");
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    ProgramResult result = RunZuvokWith(c.args, "ahoj vstup\n");
    EXPECT_TRUE(result.exited && result.exit_status == 0) << label << result.err;
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.knowledge) << label;
  }
  // Combined short options, with the directory attached or apart.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-nC", "sub"}, {"-nCsub"}, {"-n", "--dir=sub"}}) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    WriteRaw("sub/zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("sub/dicdt.dat", "ahoj:1\n");
    std::string lines;  // a reply to one at least, whatever the draws
    for (int i = 0; i < 30; ++i) lines += "ahoj ty\n";
    ProgramResult result = RunZuvokWith(args, "Jano\n" + lines);
    EXPECT_TRUE(result.exited && result.exit_status == 0) << args[0];
    EXPECT_NE(result.out.find(">ahoj svet\n"), std::string::npos) << args[0] << ": " << result.out;
    EXPECT_EQ(ReadRaw("sub/zuvok.dat"), "*ahoj:\n-ahoj svet\n") << args[0];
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
    ProgramResult result = RunZuvokWith(c.args, c.input, to_full);
    EXPECT_TRUE(result.exited && result.exit_status == 1) << result.exit_status;
    EXPECT_EQ(result.err, "zuvok: write error: No space left on device\n");
  }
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
  ProgramResult learned = RunZuvokWith({"--learn", "text.txt"});
  EXPECT_TRUE(learned.exited && learned.exit_status == 0) << learned.err;
  EXPECT_EQ(learned.out, "");
  EXPECT_EQ(learned.err, "");
  EXPECT_EQ(ReadRaw("zuvok.dat"), talked_knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), talked_dictionary);

  ScratchDir piped;
  MakeDataFiles(knowledge, dictionary);
  ProgramResult from_input = RunZuvokWith({"--learn"}, text);
  EXPECT_TRUE(from_input.exited && from_input.exit_status == 0) << from_input.err;
  EXPECT_EQ(ReadRaw("zuvok.dat"), talked_knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), talked_dictionary);
}

TEST(CommandLine, LearnFailures) {
  {
    ScratchDir dir;  // no data files: nothing is written, and the user is told how to make them
    WriteRaw("dicdt.dat", "");
    WriteRaw("text.txt", "ahoj svet\n");
    ProgramResult result = RunZuvokWith({"--learn", "text.txt"});
    EXPECT_TRUE(result.exited && result.exit_status == 1);
    EXPECT_NE(result.err.find("zuvok: zuvok.dat: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("zuvok --init"), std::string::npos) << result.err;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "");
    EXPECT_FALSE(FileExists("zuvok.dat"));
  }
  for (const char* bad : {"missing.txt", "a-directory"}) {
    ScratchDir dir;  // every file is checked before any line is learned
    MakeDataFiles("", "");
    WriteRaw("good.txt", "ahoj svet\n");
    ASSERT_EQ(::mkdir("a-directory", 0755), 0);
    ProgramResult result = RunZuvokWith({"--learn", "good.txt", bad, "good.txt"});
    EXPECT_TRUE(result.exited && result.exit_status == 1) << bad;
    EXPECT_EQ(result.err, std::string("zuvok: ") + bad + ": " +
                              (bad[0] == 'm' ? "No such file or directory\n" : "Is a directory\n"));
    EXPECT_EQ(ReadRaw("zuvok.dat"), "") << bad;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "") << bad;
  }
}

// With -C the FILEs are taken inside DIR, as make -C takes its files; a
// message names the path that was tried, as seen from where Zuvok was
// started, and nothing is learned before every FILE was found.
TEST(CommandLine, LearnInsideTheDirectory) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: learned
  };
  const Case cases[] = {
      {{"-C", "brain", "--learn", "text.txt"}, ""},
      {{"-C", "brain", "--learn", "../texts/kniha.txt"}, ""},
      {{"-C", "brain/", "--learn=text.txt", "-"}, ""},
      {{"-C", "brain", "--learn", "text.txt", "kniha.txt"},
       "zuvok: brain/kniha.txt: No such file or directory\n"},
      {{"-C", "brain/", "--learn", "kniha.txt"}, "zuvok: brain/kniha.txt: No such file or directory\n"},
      {{"-C", "brain", "--learn", "text.txt", "/no/such.txt"},
       "zuvok: /no/such.txt: No such file or directory\n"},
      {{"-C", "brain", "--learn", "../texts"}, "zuvok: brain/../texts: Is a directory\n"},
      {{"--learn", "texts/kniha.txt", "text.txt"}, "zuvok: text.txt: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    ASSERT_EQ(::mkdir("brain", 0755), 0);
    ASSERT_EQ(::mkdir("texts", 0755), 0);
    WriteRaw("brain/zuvok.dat", "");
    WriteRaw("brain/dicdt.dat", "");
    WriteRaw("brain/text.txt", "ahoj svet\n");
    WriteRaw("texts/kniha.txt", "ahoj svet\n");
    WriteRaw("zuvok.dat", "");
    WriteRaw("dicdt.dat", "");
    ProgramResult result = RunZuvokWith(c.args, "");
    const bool learned = c.err.empty();
    EXPECT_EQ(result.err, c.err) << label;
    EXPECT_TRUE(result.exited && result.exit_status == (learned ? 0 : 1)) << label;
    const std::string where = label.starts_with("-C") ? "brain/" : "";
    EXPECT_EQ(ReadRaw(where + "zuvok.dat"), learned ? "*ahoj:\n-ahoj svet\n*svet:\n-ahoj svet\n" : "")
        << label;
    EXPECT_EQ(ReadRaw(where + "dicdt.dat"), learned ? "ahoj:1\nsvet:1\n" : "") << label;
  }
}

// A text is taken as it is: a control character in a file, which a line
// typed at a terminal must not hold, is learned with its line.
TEST(CommandLine, LearnTakesAFileAsItIs) {
  ScratchDir dir;
  MakeDataFiles("", "");
  WriteRaw("text.txt", "ahoj\x0csvet tu\n");
  ProgramResult result = RunZuvokWith({"--learn", "text.txt"});
  EXPECT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj\x0csvet:\n-ahoj\x0csvet tu\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj\x0csvet:1\n");
}

TEST(CommandLine, Forget) {
  ScratchDir dir;
  MakeDataFiles("*ahoj:\n-zle slovo\n-dobre slovo\n*zle:\n-zle slovo\n", "ahoj:1\nzle:1\n");
  ProgramResult removed = RunZuvokWith({"--forget", "zle slovo"});
  EXPECT_EQ(removed.out, "2\n");
  EXPECT_TRUE(removed.exited && removed.exit_status == 0);
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-dobre slovo\n*zle:\n");
  ProgramResult none = RunZuvokWith({"--forget", "zle slovo"});
  EXPECT_EQ(none.out, "0\n");
  EXPECT_TRUE(none.exited && none.exit_status == 1);
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-dobre slovo\n*zle:\n");
}

}  // namespace
}  // namespace zuvok
