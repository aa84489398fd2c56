// --stats and --show on small knowledge files, driven through pipes in a
// fresh directory: what counts, what is listed, and that nothing is
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Answer lines under more than ten words, one word's split over two key
// lines, and counts that tie.
std::string ManyWords() {
  // The order is chosen to test the sorting. beta comes before alfa in the file though both have
  // two answers, so the expected list, alfa first, can only come from ordering ties by name. zeta
  // has just one answer here and reaches the top only if its later block is added to this one.
  std::string file = "*zeta:\n-z1\n*beta:\n-b1\n-b2\n*alfa:\n-a1\n-a2\n";
  for (int i = 1; i <= 10; ++i) {
    // The padding keeps ties in number order when names are compared byte by byte: c01 to c10 sort
    // as they count, while an unpadded c10 would come before c2. With zeta, alfa and beta ahead of
    // them, c01 to c07 fill the ten places and c08 to c10 drop out.
    std::string word = (i < 10 ? "c0" : "c") + std::to_string(i);
    file += "*" + word + ":\n-" + word + "\n";
  }
  // This second key line makes 14 key lines for 13 words, and 17 answers in all. It lifts zeta
  // from one answer to three, which --show must list across both blocks in file order: z1, z2, z3.
  return file + "*zeta:\n-z2\n-z3\n";
}

// Each row writes both data files, then runs --stats and --show on the same pair and compares
// their whole output. The file contents are checked only after both runs, so a write by either one
// fails the row.
TEST(StatsAndShow, StatsAndShowOnATableOfFiles) {
  struct Case {
    const char* label;
    std::string knowledge;
    std::string dictionary;
    // Compared byte for byte, spacing included. The numbers above the word list are right-aligned
    // to the widest of them, often a file size: 45 bytes gives a column of two, 116 bytes widens
    // every line to three. Changing a row's files can therefore shift lines whose own numbers stay
    // the same.
    std::string stats;
    // Not always a word with answers: pes has a kind but no answer line, and ahoj on empty files
    // is not in the dictionary either. Both must still get a header line.
    std::string word;
    std::string show;  // standard output of --show word
  };
  const Case cases[] = {
      {"as the program writes them", "*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n", "ahoj:1\nsvet:1\n",
       "words        2\n"
       "  new        0\n"
       "  answered   2\n"
       "  ignored    0\n"
       "key lines    2\n"
       "answers      3\n"
       "dicdt.dat   14 bytes\n"
       "zuvok.dat   45 bytes\n"
       "\n"
       "answers  word\n"
       "      2  ahoj\n"
       "      1  svet\n",
       "ahoj", "ahoj: answered (kind 1), 2 answers\nahoj ty\nahoj svet\n"},
      {"CR LF, and a last line without LF", "*ahoj:\r\n-ahoj ty\r\n-ahoj svet\r\n*svet:\r\n-ahoj svet",
       "ahoj:1\r\nsvet:1",
       "words        2\n"
       "  new        0\n"
       "  answered   2\n"
       "  ignored    0\n"
       "key lines    2\n"
       "answers      3\n"
       "dicdt.dat   14 bytes\n"
       "zuvok.dat   48 bytes\n"
       "\n"
       "answers  word\n"
       "      2  ahoj\n"
       "      1  svet\n",
       "svet", "svet: answered (kind 1), 1 answer\nahoj svet\n"},
      // The last line naming a word decides; lines naming none count for
      // nothing.
      {"hand-edited kinds", "*ahoj:\n-ahoj\n",
       "ahoj:1\npes:0\nmac:5\nahoj:4\nsvet:-2\nnoc:$2\nbez dvojbodky\n:7\nab:c:3\n",
       "words        6\n"
       "  new        3\n"
       "  answered   1\n"
       "  ignored    2\n"
       "key lines    1\n"
       "answers      1\n"
       "dicdt.dat   65 bytes\n"
       "zuvok.dat   13 bytes\n"
       "\n"
       "answers  word\n"
       "      1  ahoj\n",
       "ahoj", "ahoj: ignored (kind 4), 1 answer\nahoj\n"},
      {"the kind of a word without answers", "*ahoj:\n-ahoj\n", "ahoj:1\npes:-7\n",
       "words        2\n"
       "  new        1\n"
       "  answered   1\n"
       "  ignored    0\n"
       "key lines    1\n"
       "answers      1\n"
       "dicdt.dat   14 bytes\n"
       "zuvok.dat   13 bytes\n"
       "\n"
       "answers  word\n"
       "      1  ahoj\n",
       "pes", "pes: new (kind -7), no answers\n"},
      // An answer line is an answer, whatever '*' and ':' it holds; a key
      // line may have blanks before its '*' and text after its ':'; a
      // block goes on past a line that is neither.
      {"answers holding '*' and ':', and hand-edited key lines",
       "-pred klucom\n*ahoj:\n-mam *pes: doma\n-a:b:c\nvolny riadok\n-po volnom\n  *pes:\n-haf\n*bez\n"
       "-bez slova\n*ahoj:x\n-druhy blok\n",
       "ahoj:1\npes:1\n",
       "words         2\n"
       "  new         0\n"
       "  answered    2\n"
       "  ignored     0\n"
       "key lines     4\n"
       "answers       7\n"
       "dicdt.dat    13 bytes\n"
       "zuvok.dat   116 bytes\n"
       "\n"
       "answers  word\n"
       "      4  ahoj\n"
       "      1  pes\n",
       "ahoj", "ahoj: answered (kind 1), 4 answers\nmam *pes: doma\na:b:c\npo volnom\ndruhy blok\n"},
      {"empty files", "", "",
       "words       0\n"
       "  new       0\n"
       "  answered  0\n"
       "  ignored   0\n"
       "key lines   0\n"
       "answers     0\n"
       "dicdt.dat   0 bytes\n"
       "zuvok.dat   0 bytes\n",
       "ahoj", "ahoj: new (not in the dictionary), no answers\n"},
      {"more than ten words", ManyWords(), "zeta:1\n",
       "words         1\n"
       "  new         0\n"
       "  answered    1\n"
       "  ignored     0\n"
       "key lines    14\n"
       "answers      17\n"
       "dicdt.dat     7 bytes\n"
       "zuvok.dat   166 bytes\n"
       "\n"
       "answers  word\n"
       "      3  zeta\n"
       "      2  alfa\n"
       "      2  beta\n"
       "      1  c01\n"
       "      1  c02\n"
       "      1  c03\n"
       "      1  c04\n"
       "      1  c05\n"
       "      1  c06\n"
       "      1  c07\n",
       "zeta", "zeta: answered (kind 1), 3 answers\nz1\nz2\nz3\n"},
  };
  for (const Case& c : cases) {
    // The relative names below are resolved in this directory, so it has to live until the last
    // check of the row. A new one for each row keeps files from carrying over.
    ScratchDir dir;
    WriteRaw("zuvok.dat", c.knowledge);
    WriteRaw("dicdt.dat", c.dictionary);
    ProgramResult stats = RunZuvokWith({"--stats"});
    EXPECT_EQ(stats.out, c.stats) << c.label;
    EXPECT_EQ(stats.err, "") << c.label;
    EXPECT_TRUE(stats.exited && stats.exit_status == 0) << c.label;
    ProgramResult show = RunZuvokWith({"--show", c.word});
    EXPECT_EQ(show.out, c.show) << c.label;
    EXPECT_EQ(show.err, "") << c.label;
    // The first newline ends the header, so anything after it is an answer. For "pes: new (kind
    // -7), no answers\n" that newline is the last character, nothing follows, and status 1 is
    // expected even though standard error stays empty.
    const bool has_answers = c.show.find('\n') + 1 < c.show.size();
    EXPECT_TRUE(show.exited && show.exit_status == (has_answers ? 0 : 1)) << c.label;
    // Neither writes.
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.knowledge) << c.label;
    EXPECT_EQ(ReadRaw("dicdt.dat"), c.dictionary) << c.label;
    // The row never makes this file, so finding it would mean that one of the two runs had created
    // the lock file just to read.
    EXPECT_FALSE(FileExists("zaloz.dat")) << c.label;
  }
}

// What a conversation stores is shown newest first, and an answer shown is
// one that --forget removes.
TEST(StatsAndShow, ShowThenForget) {
  ScratchDir dir;
  // Starting from empty files means that the three answers shown below can only come from the
  // conversation that follows.
  ASSERT_EQ(RunZuvokWith({"--init"}).exit_status, 0);
  // The first line answers the question for a name and q ends the conversation, which leaves three
  // lines to store. The third holds '*' and ':' inside its words, so it would show up wrongly if
  // an answer were taken for a key line.
  ASSERT_EQ(RunZuvokWith({}, "Jano\nahoj raz\nahoj dva\nahoj *pes: a:b\nq\n").exit_status, 0);
  ProgramResult shown = RunZuvokWith({"--show=ahoj"});
  EXPECT_EQ(shown.out, "ahoj: answered (kind 1), 3 answers\nahoj *pes: a:b\nahoj dva\nahoj raz\n");
  EXPECT_EQ(shown.exit_status, 0);
  // Stored under ahoj and under the new words *pes: and a:b, the line goes
  // from all three.
  EXPECT_EQ(RunZuvokWith({"--forget", "ahoj *pes: a:b"}).out, "3\n");
  // The two older answers must survive in their order, and the count in the header must follow the
  // removal. The word is a separate argument here, where the first --show joined it with '='.
  EXPECT_EQ(RunZuvokWith({"--show", "ahoj"}).out, "ahoj: answered (kind 1), 2 answers\nahoj dva\nahoj raz\n");
}

TEST(StatsAndShow, FilesThatCannotBeRead) {
  struct Case {
    const char* label;
    bool knowledge_is_directory;
    // True beside the directory, so that a missing dictionary cannot be the cause of the error in
    // that row.
    bool dictionary_there;
    std::string err;
  };
  // With both files missing, only zuvok.dat is named: the knowledge file is reported first and the
  // run stops there.
  const Case cases[] = {
      {"no data files", false, false, "zuvok: zuvok.dat: no such file; zuvok --init makes the data files\n"},
      {"a directory in the place of the knowledge file", true, true,
       "zuvok: zuvok.dat: not a regular file\n"},
  };
  for (const Case& c : cases) {
    for (const char* option : {"--stats", "--show=ahoj"}) {
      ScratchDir dir;
      if (c.knowledge_is_directory) {
        ASSERT_EQ(::mkdir("zuvok.dat", 0755), 0);
      }
      if (c.dictionary_there) WriteRaw("dicdt.dat", "ahoj:1\n");
      ProgramResult result = RunZuvokWith({option});
      EXPECT_EQ(result.out, "") << c.label << ", " << option;
      EXPECT_EQ(result.err, c.err) << c.label << ", " << option;
      // --show also ends with 1 for a word without answers. The message on standard error is what
      // tells the two apart.
      EXPECT_TRUE(result.exited && result.exit_status == 1) << c.label << ", " << option;
    }
  }
  // Once the knowledge file is readable, the missing dictionary is the one named. An absent
  // dictionary is an error for --stats, not a count of zero words, unlike the empty one in the
  // table above.
  ScratchDir dir;
  WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
  ProgramResult result = RunZuvokWith({"--stats"});
  EXPECT_EQ(result.err, "zuvok: dicdt.dat: no such file; zuvok --init makes the data files\n");
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace zuvok
