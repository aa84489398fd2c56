// The built program driven through pipes in a fresh directory.
#include "shell/conversation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::RunZuvok;
using testing::ScratchDir;
using testing::WriteRaw;

// There is no line end here, and piped input is not echoed, so the first prompt follows directly:
// the name Jano gives "Kto ma to budi ? Jano >".
const std::string kGreeting = "Kto ma to budi ? ";
const std::string kCredits =
    "Zuvok, konverzacny program; napisal tim Zuvok 2026\nemail : " + std::string(ContactAddress) + "\n";
const std::string kQuestion = "Fakt chces vymazat databazu ?\n";
const std::string kRefusal = "Esteze tak :-)\n";

// The checks are EXPECTs, so a failed one is reported and the caller goes on. A process that died
// by a signal fails on exited, and one stray byte on standard error fails the last check.
void ExpectExitedCleanly(const ProgramResult& result, const std::string& label) {
  EXPECT_TRUE(result.exited) << label;
  EXPECT_EQ(result.exit_status, 0) << label;
  EXPECT_EQ(result.err, "") << label;
}

// A pipe on standard input is widened to hold a mebibyte, or what the
// system allows, so that a script written faster than it is learned comes
// in large batches; the writer's end sees it.
TEST(Conversation, APipeOnStandardInputIsWidened) {
  ScratchDir dir;
  // The limit in /proc can lower this figure but not raise it; where it cannot be read, the full
  // mebibyte is expected.
  size_t allowed = 1 << 20;
  if (std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    unsigned long size = 0;
    if (std::fscanf(limit, "%lu", &size) == 1) allowed = std::min<size_t>(allowed, size);
    std::fclose(limit);
  }
  int ends[2];
  // O_CLOEXEC keeps the two original descriptors out of the started program. The copy that dup2
  // puts on standard input does not inherit the flag, so that one survives the exec.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // If a new pipe were already as wide as allowed, the equality checked below would hold without
  // the program having widened it.
  ASSERT_LT(static_cast<size_t>(::fcntl(ends[1], F_GETPIPE_SZ)), allowed) << "a pipe is that wide already";
  const int read_end = ends[0];
  ProgramRun run(dir.path(), [read_end] { ::dup2(read_end, STDIN_FILENO); });
  ::close(ends[0]);
  ASSERT_EQ(::write(ends[1], "Jano\n", 5), 5);
  // The prompt shows that the program is up and has read from its input; measuring the pipe before
  // that would race with its start.
  ASSERT_TRUE(run.WaitForOutput("Jano >"));
  // Both ends belong to one pipe, so the size can be asked of the write end, which the test still
  // holds.
  EXPECT_EQ(static_cast<size_t>(::fcntl(ends[1], F_GETPIPE_SZ)), allowed);
  ASSERT_EQ(::write(ends[1], "q\n", 2), 2);
  ::close(ends[1]);
  ProgramResult result = run.Finish();
  EXPECT_TRUE(result.exited && result.exit_status == 0);
}

// However the lines of a script arrive (all at once from a file, in pieces
// that cut lines anywhere and come while the lines before are learned, or
// each line once the prompt before it came), what the conversation prints
// and tells and the files it leaves are the same: the lines that arrive
// while a batch is gathered join it, and a line begun is not waited for.
// The runs must take the same seed, the clock's second at their start: a
// round that straddles a second is run again.
TEST(Conversation, LinesSayTheSameHoweverTheyArrive) {
  ScratchDir dir;
  const std::vector<std::string> words = {"ahoj", "pes", "dom", "macka", "strom", "nove"};
  // With six different answers to a word, what is printed depends on the random draws and on what
  // was learned before, so lines taken in another order would show in the output.
  std::string knowledge, dictionary;
  for (const std::string& word : words) {
    knowledge += "*" + word + ":\n";
    for (int i = 0; i < 6; ++i) knowledge += "-" + word + " odpoved " + std::to_string(i) + "\n";
    dictionary += word + ":1\n";
  }
  // The fixed seed gives the same script on every run of the test. The generator goes on through
  // the attempts, so a repeated round cuts its pieces at other places.
  std::mt19937 random(2612261);
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    std::string line;
    for (size_t count = 1 + random() % 4; count > 0; --count) {
      line += (line.empty() ? "" : " ") + words[random() % words.size()];
    }
    if (i % 7 == 3) line += " slovo" + std::to_string(i);  // a new word: a block of its own
    lines.push_back(line);
  }
  std::string script = "Jano\n";
  for (const std::string& line : lines) script += line + "\n";
  script += "q\n";
  const char* const sides[] = {"file", "pieces", "typed"};
  // The three programs run at the same time and change their data files, so they need a directory
  // each.
  for (const char* side : sides) {
    ASSERT_EQ(::mkdir(side, 0755), 0);
  }
  WriteRaw("script.txt", script);
  bool same_second = false;
  for (int attempt = 0; attempt < 5 && !same_second; ++attempt) {
    for (const char* side : sides) {
      // The files are written anew for each attempt, since the round before has already learned
      // into them.
      WriteRaw(std::string(side) + "/zuvok.dat", knowledge);
      WriteRaw(std::string(side) + "/dicdt.dat", dictionary);
      WriteRaw(std::string(side) + "/zaloz.dat", "");
    }
    // The time is taken before the first start and compared after the last finish. Equal seconds
    // therefore mean that the three starts fell in one second too.
    const time_t started = std::time(nullptr);
    const std::string script_path = dir.path() + "/script.txt";
    ProgramRun file(dir.path() + "/file", [script_path] {
      int fd = ::open(script_path.c_str(), O_RDONLY);
      if (fd >= 0) ::dup2(fd, STDIN_FILENO);
    });
    // Both programs are started before a byte is written to either. If typed started after the
    // loop below, the pauses there would push its seed towards a later second.
    ProgramRun pieces(dir.path() + "/pieces");
    ProgramRun typed(dir.path() + "/typed");
    for (size_t at = 0; at < script.size();) {
      // A piece has 1 to 40 bytes, cut to what is left: with 5 bytes to go a draw of 17 gives 5,
      // so the loop ends exactly at the end of the script.
      const size_t size = std::min<size_t>(1 + random() % 40, script.size() - at);
      pieces.Write(std::string_view(script).substr(at, size));
      at += size;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
    }
    typed.Write("Jano\n");
    ASSERT_TRUE(typed.WaitForOutputCounting("Jano >", 1));
    for (size_t i = 0; i < lines.size(); ++i) {
      typed.Write(lines[i] + "\n");
      // The count runs from the start of the output: one prompt follows the name and one each
      // line, so after line i = 0 there must be 2.
      ASSERT_TRUE(typed.WaitForOutputCounting("Jano >", i + 2)) << lines[i];
    }
    typed.Write("q\n");
    const ProgramResult one_at_a_time = typed.Finish();
    const ProgramResult in_pieces = pieces.Finish();
    const ProgramResult at_once = file.Finish();
    same_second = std::time(nullptr) == started;
    // This comes before the comparisons, as runs with different seeds may rightly differ; the loop
    // condition then starts another round.
    if (!same_second) continue;
    ExpectExitedCleanly(one_at_a_time, "typed");
    // The greeting and the prompts hold no line end, so counting line ends counts replies. The
    // lower bound keeps the comparisons from passing on outputs with hardly a reply in them.
    size_t replies = 0;  // a line each
    for (char c : one_at_a_time.out) replies += c == '\n';
    EXPECT_GE(replies, lines.size()) << one_at_a_time.out;
    EXPECT_EQ(in_pieces.out, one_at_a_time.out);
    EXPECT_EQ(at_once.out, one_at_a_time.out);
    ExpectExitedCleanly(in_pieces, "pieces");
    ExpectExitedCleanly(at_once, "file");
    for (const char* name : {"zuvok.dat", "dicdt.dat"}) {
      const std::string typed_file = ReadRaw(std::string("typed/") + name);
      EXPECT_EQ(ReadRaw(std::string("pieces/") + name), typed_file) << name;
      EXPECT_EQ(ReadRaw(std::string("file/") + name), typed_file) << name;
    }
  }
  // Without this, five straddling rounds would let the test pass with nothing compared.
  EXPECT_TRUE(same_second) << "no three runs within one second";
}

TEST(Conversation, DialogueWithoutDataFiles) {
  struct Case {
    const char* label;
    std::string input;
    std::string output;
  };
  // A prompt follows the name and each line that does not end the talk. The near misses are seven
  // such lines, the last one empty, so "J >" stands eight times; the final q adds nothing. In the
  // last case the first q is used up as the answer to the question, and the second one ends the
  // program.
  const Case cases[] = {
      {"worked transcript", "Jano\ncredits\nq\n", kGreeting + "Jano >" + kCredits + "Jano >"},
      {"empty input", "", kGreeting + " >"},
      {"end of input after the name", "Jano", kGreeting + "Jano >"},
      {"empty name", "\ncredits\nq\n", kGreeting + " >" + kCredits + " >"},
      {"name with blanks", "ab cd\nq\n", kGreeting + "ab cd >"},
      {"CR LF line ends", "Jano\r\ncredits\r\nq\r\n", kGreeting + "Jano >" + kCredits + "Jano >"},
      {"last line q without LF", "Jano\nq", kGreeting + "Jano >"},
      {"CR before q", "Jano\n\rq\nnever read\n", kGreeting + "Jano >"},
      {"near misses", "J\nq \nQ\nCredits\ncredits \ndebug  on\nrewrite \n\nq\n",
       kGreeting + "J >J >J >J >J >J >J >J >"},
      {"trace switches print nothing", "J\ndebug on\ndebug on\ndebug off\ndebug off\nq\n",
       kGreeting + "J >J >J >J >J >"},
      {"end of input instead of an erase answer", "J\nrewrite\n",
       kGreeting + "J >" + kQuestion + kRefusal + "J >"},
      {"the erase answer is no command", "J\nrewrite\nq\nq\n",
       kGreeting + "J >" + kQuestion + kRefusal + "J >"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ProgramResult result = RunZuvok(c.input);
    EXPECT_EQ(result.out, c.output) << c.label;
    ExpectExitedCleanly(result, c.label);
    // Lines that are no commands, and a refused erase, must not create data files where there were
    // none.
    for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat", "temp.dat"}) {
      EXPECT_FALSE(FileExists(name)) << c.label << ": " << name;
    }
  }
}

TEST(Conversation, RewriteConfirmedOrRefused) {
  struct Case {
    std::string answer;
    bool confirmed;
  };
  // The answer is compared exactly: a capital letter or a trailing blank is enough to refuse, and
  // so is an empty line.
  const Case cases[] = {{"ano", true},   {"a", true}, {"Ano", false},
                        {"ano ", false}, {"", false}, {"nie", false}};
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      ScratchDir dir;
      if (existing) {
        WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
        WriteRaw("dicdt.dat", "ahoj:1\n");
        // One byte is enough to tell a file that was emptied from one left alone.
        WriteRaw("zaloz.dat", "x");
      }
      ProgramResult result = RunZuvok("Jano\nrewrite\n" + c.answer + "\nq\n");
      std::string label = "answer \"" + c.answer + "\"" + (existing ? " over data" : " in a new directory");
      // A confirmed erase prints nothing of its own, so the next prompt comes straight after the
      // question.
      EXPECT_EQ(result.out, kGreeting + "Jano >" + kQuestion + (c.confirmed ? "" : kRefusal) + "Jano >")
          << label;
      ExpectExitedCleanly(result, label);
      if (c.confirmed) {
        // The three files must end up empty in both settings, whether there was data before or
        // not.
        for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"})
          EXPECT_EQ(FileSize(name), 0) << label << name;
      } else if (existing) {
        EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj\n") << label;
        EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n") << label;
        EXPECT_EQ(ReadRaw("zaloz.dat"), "x") << label;
      } else {
        EXPECT_FALSE(FileExists("zuvok.dat") || FileExists("dicdt.dat") || FileExists("zaloz.dat")) << label;
      }
      EXPECT_FALSE(FileExists("temp.dat")) << label;
    }
  }
}

TEST(Conversation, InterruptAndQuitAtThePrompt) {
  struct Case {
    int signal_number;
    const char* message;
  };
  for (const Case& c : {Case{SIGINT, "Control-C hit.\n"}, Case{SIGQUIT, "Quit key hit.\n"}}) {
    ScratchDir dir;
    ProgramRun run(dir.path());
    run.Write("Jano\n");
    // Waiting for the prompt makes sure that the signal arrives while the program waits for a
    // line, and not during its start.
    ASSERT_TRUE(run.WaitForOutput("Jano >")) << run.out();
    run.Signal(c.signal_number);
    ProgramResult result = run.Finish();
    // The process must die by the signal itself, so that its parent sees that and not an ordinary
    // exit status.
    EXPECT_EQ(result.signal, c.signal_number);
    EXPECT_EQ(result.out, kGreeting + "Jano >");
    size_t first_end = result.err.find('\n');
    // This has to stop the test: npos + 1 wraps to 0, and the substr below would then compare the
    // whole text.
    ASSERT_NE(first_end, std::string::npos) << result.err;
    EXPECT_EQ(result.err.substr(first_end + 1), c.message);
    // The first line is checked by fragments, as the number after 0x is not fixed. The message
    // after it contains neither fragment, so a match must lie in the first line.
    EXPECT_NE(result.err.find(c.signal_number == SIGINT ? "SIGINT" : "SIGQUIT"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(" 0x"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace zuvok
