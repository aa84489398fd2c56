// What --learn says when a signal ends it: what is stored, and a command
// that learns the rest.
#include "shell/learn_resumption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvok {
namespace {

// Checks the note shown when learning stops partway: what is stored so far, and a shell command
// that learns the rest. Each case gives the inputs, the position reached and the exact text
// expected, so wording, spacing and line ends all count. The commands have to work when pasted
// into a shell, so file names with blanks or a leading dash have cases too. The second test checks
// the quoting of single words by itself.
TEST(LearnResumption, SaysWhatIsStoredAndHowToGoOn) {
  struct Case {
    // The inputs in the order they are learned. "-" stands for standard input, for which tail gets
    // no file argument.
    std::vector<std::string> names;
    // The same inputs, index for index, as the note names them. With a directory, tail takes this
    // form too, since -C changes the directory for zuvok but not for tail.
    std::vector<std::string> shown;
    std::string directory;
    LearnedPosition stored;
    std::string note;
  };
  const std::vector<std::string> one = {"kniha.txt"};
  const std::vector<std::string> three = {"a.txt", "b.txt", "c.txt"};
  // tail -n +N starts at line N, counted from 1, so N is the stored count plus one. With 0 lines
  // of the current input stored, no tail is needed and the remaining names go to one zuvok.
  const Case cases[] = {
      {one,
       one,
       "",
       {0, 316403},
       "zuvok: stored: the first 316403 lines of kniha.txt\n"
       "zuvok: to go on from the next line: tail -n +316404 kniha.txt | zuvok --learn\n"},
      {one,
       one,
       "",
       {0, 1},
       "zuvok: stored: the first line of kniha.txt\n"
       "zuvok: to go on from the next line: tail -n +2 kniha.txt | zuvok --learn\n"},
      {one,
       one,
       "",
       {0, 0},
       "zuvok: no line is stored yet\nzuvok: to go on from the next line: zuvok --learn kniha.txt\n"},
      {one, one, "", {1, 0}, "zuvok: every line is stored; nothing is left to learn\n"},
      {one,
       {"/home/u/zuvok/kniha.txt"},
       "/home/u/zuvok",
       {0, 10},
       "zuvok: stored: the first 10 lines of /home/u/zuvok/kniha.txt\n"
       "zuvok: to go on from the next line: tail -n +11 /home/u/zuvok/kniha.txt | zuvok -C /home/u/zuvok "
       "--learn\n"},
      {three,
       three,
       "",
       {1, 5},
       "zuvok: stored: all of a.txt and the first 5 lines of b.txt\n"
       "zuvok: to go on from the next line: tail -n +6 b.txt | zuvok --learn && zuvok --learn c.txt\n"},
      {three,
       three,
       "",
       {2, 0},
       "zuvok: stored: all of a.txt, b.txt\nzuvok: to go on from the next line: zuvok --learn c.txt\n"},
      {three,
       three,
       "",
       {0, 0},
       "zuvok: no line is stored yet\nzuvok: to go on from the next line: zuvok --learn a.txt b.txt c.txt\n"},
      // Names a shell would split or take for options.
      {{"moja kniha.txt", "-x.txt"},
       {"moja kniha.txt", "-x.txt"},
       "my dir",
       {0, 3},
       "zuvok: stored: the first 3 lines of moja kniha.txt\n"
       "zuvok: to go on from the next line: tail -n +4 'moja kniha.txt' | zuvok -C 'my dir' --learn && "
       "zuvok -C 'my dir' --learn -- -x.txt\n"},
      {{"-x.txt"},
       {"-x.txt"},
       "",
       {0, 3},
       "zuvok: stored: the first 3 lines of -x.txt\n"
       "zuvok: to go on from the next line: tail -n +4 ./-x.txt | zuvok --learn\n"},
      {{"-"},
       {"standard input"},
       "",
       {0, 7},
       "zuvok: stored: the first 7 lines of standard input\n"
       "zuvok: to go on from the next line, with the same text on standard input: tail -n +8 | zuvok "
       "--learn\n"},
      // The command alone, as it can be pasted, whichever input it reads
      // from standard input.
      {{"-", "b.txt"},
       {"standard input", "b.txt"},
       "",
       {0, 7},
       "zuvok: stored: the first 7 lines of standard input\n"
       "zuvok: to go on from the next line, with the same text on standard input: tail -n +8 | zuvok "
       "--learn && zuvok --learn b.txt\n"},
      {{"a.txt", "-"},
       {"a.txt", "standard input"},
       "",
       {0, 2},
       "zuvok: stored: the first 2 lines of a.txt\n"
       "zuvok: to go on from the next line, with the same text on standard input: tail -n +3 a.txt | zuvok "
       "--learn && zuvok --learn -\n"},
      {{"-", "b.txt"},
       {"standard input", "b.txt"},
       "",
       {1, 0},
       "zuvok: stored: all of standard input\n"
       "zuvok: to go on from the next line: zuvok --learn b.txt\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResumptionNote(c.names, c.shown, c.directory, c.stored), c.note)
        << c.names[0] << " at " << c.stored.input << ", " << c.stored.lines;
  }
}

// A word the shell would leave alone stays bare; otherwise the whole word goes into single quotes,
// where $, * and ~ mean nothing special. The empty word needs '' or it would vanish from the
// command. A single quote cannot stand inside single quotes, so they are closed, an escaped quote
// is added, and they are opened again.
TEST(LearnResumption, QuotesForTheShellWhatItWouldChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"kniha.txt", "kniha.txt"},
      {"a/b-c_d.e+f@g%h=i:j,k", "a/b-c_d.e+f@g%h=i:j,k"},
      {"", "''"},
      {"moja kniha", "'moja kniha'"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"a*b", "'a*b'"},
      {"~/x", "'~/x'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(ShellQuoted(word), quoted) << word;
}

}  // namespace
}  // namespace zuvok
