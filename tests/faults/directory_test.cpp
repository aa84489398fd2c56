// Zuvok in a real working directory: several at once, closed descriptors,
// planted and kept links, private modes, other users, special files, a full
// disk and the line that once multiplied the knowledge file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileSize;
using testing::Lines;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

using testing::kRoot;

struct stat StatusOf(const std::string& name) {
  struct stat status = {};
  ::lstat(name.c_str(), &status);
  return status;
}

// The answers of each key, as the knowledge file holds them.
std::map<std::string, std::multiset<std::string>> Blocks(const std::string& knowledge) {
  std::map<std::string, std::multiset<std::string>> blocks;
  std::string key;
  for (const std::string& line : Lines(knowledge)) {
    if (line.starts_with('*')) {
      key = line.substr(1, line.size() - 2);
      blocks[key];
    } else {
      blocks[key].insert(line);
    }
  }
  return blocks;
}

// Several Zuvoks in one directory, started at once, each answering known
// words and learning new ones on every line: no line held before is lost,
// and every line typed is stored under each of its words, once.
TEST(Directory, SeveralZuvoksAtOnce) {
  constexpr int kProcesses = 3, kLines = 100, kRounds = 3;
  ScratchDir dir;
  const std::vector<std::string> known = {"ahoj", "svet", "pes", "macka", "dom", "strom"};
  std::string knowledge, dictionary;
  for (const std::string& word : known) {
    dictionary += word + ":1\n";
    knowledge += "*" + word + ":\n-" + word + " je slovo\n";
  }
  for (int i = 0; knowledge.size() < (2u << 20); ++i) {
    knowledge += "*vypln" + std::to_string(i) + ":\n-vypln" + std::to_string(i) + " je ine slovo\n";
  }
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
  WriteRaw("zaloz.dat", "");
  for (int round = 0; round < kRounds; ++round) {
    const std::string before = ReadRaw("zuvok.dat");
    std::vector<std::vector<std::string>> typed(kProcesses);
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (int p = 0; p < kProcesses; ++p) {
      std::string script = "Proces\n";
      for (int i = 0; i < kLines; ++i) {
        std::string line = known[(p + i) % known.size()] + " r" + std::to_string(round) + " nove" +
                           std::to_string(round) + "x" + std::to_string(p) + "x" + std::to_string(i) + " " +
                           known[(p + 2 * i + 1) % known.size()];
        typed[p].push_back(line);
        script += line + "\n";
      }
      WriteRaw("script" + std::to_string(p), script + "q\n");
    }
    for (int p = 0; p < kProcesses; ++p) {
      runs.push_back(std::make_unique<ProgramRun>(dir.path(), [p] {
        int fd = ::open(("script" + std::to_string(p)).c_str(), O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
      }));
    }
    for (auto& run : runs) {
      ProgramResult result = run->Finish(300000);
      ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
    }
    const std::string after = ReadRaw("zuvok.dat");
    auto blocks = Blocks(after);
    auto old_blocks = Blocks(before);
    for (const auto& [key, answers] : old_blocks) {
      for (const std::string& answer : answers) {
        ASSERT_TRUE(blocks[key].count(answer) >= answers.count(answer))
            << "round " << round << ": lost " << answer;
      }
    }
    const std::vector<std::string> entries = Lines(ReadRaw("dicdt.dat"));
    int stored = 0;
    for (int p = 0; p < kProcesses; ++p) {
      for (int i = 0; i < kLines; ++i) {
        const std::string& line = typed[p][i];
        const std::string answer = "-" + line;
        std::string first = line.substr(0, line.find(' '));
        std::string last = line.substr(line.rfind(' ') + 1);
        std::string fresh = line.substr(line.find(" nove") + 1);
        fresh = fresh.substr(0, fresh.find(' '));
        size_t expected_under_first = first == last ? 2 : 1;
        ASSERT_EQ(blocks[first].count(answer), expected_under_first) << answer;
        ASSERT_EQ(blocks[last].count(answer), expected_under_first) << answer;
        ASSERT_EQ(blocks[fresh].count(answer), 1u) << answer;
        ASSERT_EQ(std::count(entries.begin(), entries.end(), fresh + ":1"), 1) << fresh;
        ++stored;
      }
    }
    std::cout << "round " << round << ": " << kProcesses << " processes x " << kLines << " lines, " << stored
              << " lines stored under all their words, none lost; knowledge file " << after.size()
              << " bytes\n";
  }
}

// With standard output or error closed, the data files must not take their
// descriptors: nothing of the dialogue or the report may land in them.
TEST(Directory, ClosedStandardDescriptors) {
  struct Case {
    const char* label;
    int closed;
    int signal_number;
  };
  for (const Case& c : {Case{"stdout closed", STDOUT_FILENO, 0}, Case{"stderr closed", STDERR_FILENO, SIGINT},
                        Case{"stdin closed", STDIN_FILENO, 0}}) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    int closed = c.closed;
    ProgramRun run(dir.path(), [closed] { ::close(closed); });
    run.Write("Jano\nahoj ty\nnovy\nrewrite\nnie\n");
    if (c.signal_number != 0) {
      // With stdout open, the refusal shows that the two lines are done.
      ASSERT_TRUE(run.WaitForOutput("Esteze tak :-)\nJano >")) << c.label << ": " << run.out();
      run.Signal(c.signal_number);
    }
    ProgramResult result = run.Finish();
    if (c.closed == STDIN_FILENO) {
      EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj svet\n") << c.label;
      EXPECT_EQ(result.exit_status, 0) << c.label;
      continue;
    }
    if (c.signal_number == 0) {
      // Nothing was lost to a descriptor in the wrong place.
      EXPECT_TRUE(result.exited && result.exit_status == 0) << c.label << ": " << result.err;
      EXPECT_EQ(result.err, "") << c.label;
    }
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj ty\n-ahoj svet\n*novy:\n-novy\n") << c.label;
    EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\nnovy:1\n") << c.label;
    EXPECT_EQ(FileSize("zaloz.dat"), 0) << c.label;
  }
}

// A zaloz.dat planted as a link to someone else's file: neither the copy
// of an answer nor "rewrite" writes through it.
TEST(Directory, PlantedScratchLink) {
  for (const char* action : {"ahoj ty\n", "rewrite\nano\n"}) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    WriteRaw("elsewhere/file", "someone else's\n");
    ASSERT_EQ(::symlink("elsewhere/file", "zaloz.dat"), 0);
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
    WriteRaw("dicdt.dat", "ahoj:1\n");
    ProgramResult result = testing::RunZuvok(std::string("Jano\n") + action + "q\n");
    ASSERT_TRUE(result.exited && result.exit_status == 0) << action;
    EXPECT_EQ(ReadRaw("elsewhere/file"), "someone else's\n") << action;
    EXPECT_TRUE(S_ISREG(StatusOf("zaloz.dat").st_mode)) << action;
    EXPECT_EQ(FileSize("zaloz.dat"), 0) << action;
  }
}

// The rotated knowledge file keeps its permission bits, whatever the umask.
TEST(Directory, PrivateModesSurviveARotation) {
  for (mode_t mode : {0600, 0640}) {
    for (mode_t mask : {000, 022, 077}) {
      ScratchDir dir;
      WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
      ASSERT_EQ(::chmod("zuvok.dat", mode), 0);
      WriteRaw("dicdt.dat", "ahoj:1\n");
      ProgramRun run(dir.path(), [mask] { ::umask(mask); });
      run.Write("Jano\nahoj ty\nq\n");
      ProgramResult result = run.Finish();
      ASSERT_TRUE(result.exited && result.exit_status == 0);
      EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj ty\n-ahoj svet\n");
      EXPECT_EQ(StatusOf("zuvok.dat").st_mode & 07777, mode)
          << std::oct << "mode " << mode << ", umask " << mask;
    }
  }
}

// Files the process may not write are never replaced: a read-only
// knowledge file, and a directory it may not write in. What cannot be
// stored is said on standard error, once per file and reason.
TEST(Directory, WhatMayNotBeWrittenStaysAsItWas) {
  struct Case {
    const char* label;
    mode_t knowledge_mode;
    mode_t directory_mode;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"read-only knowledge file", 0444, 0777, "zuvok: zuvok.dat: Permission denied\n"},
      {"read-only directory", 0666, 0555, "zuvok: .: Permission denied\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string knowledge = "*ahoj:\n-ahoj svet\n";
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", "ahoj:1\n");
    ASSERT_EQ(::chmod("zuvok.dat", c.knowledge_mode), 0);
    ASSERT_EQ(::chmod("dicdt.dat", 0666), 0);
    // A copy of the program that nobody may run, wherever the build is.
    std::filesystem::copy_file(testing::ZuvokBinary(), "zuvok");
    ASSERT_EQ(::chmod(".", c.directory_mode), 0);
    ProgramRun run(dir.path(), testing::BecomeNobodyIfRoot, {"./zuvok"});
    run.Write("Jano\nahoj ty\nahoj znova\nq\n");
    ProgramResult result = run.Finish();
    ::chmod(".", 0777);
    ASSERT_TRUE(result.exited) << c.label;
    EXPECT_EQ(result.exit_status, 0) << c.label;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << c.label;
    // The new word znova has no block, so the dictionary does not name it.
    EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n") << c.label;
    EXPECT_EQ(StatusOf("zuvok.dat").st_mode & 07777, c.knowledge_mode) << c.label;
    EXPECT_EQ(result.err, c.diagnostic) << c.label;
  }
}

// Knowledge kept elsewhere through a link stays there: the link stays a
// link and the file it leads to learns.
TEST(Directory, ALinkedKnowledgeFileStaysLinked) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("shared", 0755), 0);
  ASSERT_EQ(::mkdir("work", 0755), 0);
  WriteRaw("shared/zuvok.dat", "*ahoj:\n-ahoj svet\n");
  ASSERT_EQ(::chmod("shared/zuvok.dat", 0640), 0);
  ASSERT_EQ(::symlink("../shared/zuvok.dat", "work/zuvok.dat"), 0);
  WriteRaw("work/dicdt.dat", "ahoj:1\n");
  ProgramRun run(dir.path() + "/work");
  run.Write("Jano\nahoj ty\nahoj novy\nq\n");
  ProgramResult result = run.Finish();
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_TRUE(S_ISLNK(StatusOf("work/zuvok.dat").st_mode));
  EXPECT_EQ(ReadRaw("shared/zuvok.dat"), "*ahoj:\n-ahoj novy\n-ahoj ty\n-ahoj svet\n*novy:\n-ahoj novy\n");
  EXPECT_EQ(StatusOf("shared/zuvok.dat").st_mode & 07777, 0640u);
  // Forgetting what is not there rewrites nothing and leaves nothing.
  ProgramRun forget(dir.path() + "/work", {}, {testing::ZuvokBinary(), "--forget", "nic"});
  ProgramResult none = forget.Finish();
  EXPECT_EQ(none.out, "0\n");
  EXPECT_EQ(none.exit_status, 1);
  // Under a file-size limit, the copy that fails is told once, not once
  // for each line under each new name the copy gets.
  ProgramRun limited(dir.path() + "/work", {},
                     {"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\"", testing::ZuvokBinary()});
  limited.Write("Jano\nahoj raz\nahoj dva\nahoj tri\nq\n");
  ProgramResult result_limited = limited.Finish();
  EXPECT_EQ(std::count(result_limited.err.begin(), result_limited.err.end(), '\n'), 1) << result_limited.err;
  ::unlink("shared/zuvok.dat");
  EXPECT_EQ(::rmdir("shared"), 0) << "a copy was left beside the linked file";
}

// Two directories whose knowledge files link to one file: a Zuvok in each,
// at once, and no line of either is lost.
TEST(Directory, TwoDirectoriesLinkedToOneKnowledgeFile) {
  ScratchDir dir;
  std::string knowledge = "*ahoj:\n-ahoj svet\n";
  while (knowledge.size() < (1u << 20)) knowledge += "*vypln:\n-vypln vypln vypln\n";
  ASSERT_EQ(::mkdir("shared", 0755), 0);
  WriteRaw("shared/zuvok.dat", knowledge);
  WriteRaw("shared/zaloz.dat", "");  // the lock of the directory that keeps the file
  std::vector<std::unique_ptr<ProgramRun>> runs;
  for (const char* name : {"one", "two"}) {
    ASSERT_EQ(::mkdir(name, 0755), 0);
    ASSERT_EQ(::symlink("../shared/zuvok.dat", (std::string(name) + "/zuvok.dat").c_str()), 0);
    WriteRaw(std::string(name) + "/dicdt.dat", "ahoj:1\n");
    std::string script = "Jano\n";
    for (int i = 0; i < 100; ++i) script += "ahoj " + std::string(name) + " " + std::to_string(i) + "\n";
    WriteRaw(std::string(name) + "/script", script + "q\n");
    runs.push_back(std::make_unique<ProgramRun>(dir.path() + "/" + name, [] {
      int fd = ::open("script", O_RDONLY);
      ::dup2(fd, STDIN_FILENO);
    }));
  }
  for (auto& run : runs) {
    ProgramResult result = run->Finish(300000);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  auto blocks = Blocks(ReadRaw("shared/zuvok.dat"));
  for (const char* name : {"one", "two"}) {
    for (int i = 0; i < 100; ++i) {
      std::string answer = "-ahoj " + std::string(name) + " " + std::to_string(i);
      ASSERT_EQ(blocks["ahoj"].count(answer), 1u) << answer;
    }
  }
}

// A FIFO, an endless device or a directory in the place of a data file:
// the program neither hangs nor spins nor grows, and stores nothing in it.
TEST(Directory, SpecialFilesInThePlaceOfDataFiles) {
  const char* const names[] = {"zuvok.dat", "dicdt.dat", "zaloz.dat"};
  const char* const kinds[] = {"FIFO", "/dev/zero", "directory"};
  for (const char* name : names) {
    for (const char* kind : kinds) {
      ScratchDir dir;
      WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n");
      WriteRaw("dicdt.dat", "ahoj:1\n");
      ::unlink(name);
      const std::string k = kind;
      const std::string label = k + " as " + name;
      int made = k == "FIFO"        ? ::mkfifo(name, 0666)
                 : k == "directory" ? ::mkdir(name, 0777)
                                    : ::symlink(kind, name);
      ASSERT_EQ(made, 0) << label;
      ProgramRun run(dir.path());
      run.Write("Jano\nahoj ty\nnovy slovo\nrewrite\nano\nahoj\nq\n");
      ProgramResult result = run.Finish(20000);
      ASSERT_TRUE(result.exited) << label << ": killed by signal " << result.signal;
      EXPECT_EQ(result.exit_status, 0) << label;
      EXPECT_LT(result.peak_rss_kib, 64 * 1024) << label;
      if (k == "directory" && std::string(name) != "zaloz.dat") {
        EXPECT_TRUE(S_ISDIR(StatusOf(name).st_mode)) << label;
      }
    }
  }
}

// A tmpfs that fills up: the line that does not fit is not stored, the
// knowledge file stays whole, and the user is told once.
TEST(Directory, AFullDisk) {
  if (!kRoot) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  ASSERT_EQ(::mkdir("disk", 0755), 0);
  if (::mount("tmpfs", "disk", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs here";
  std::string knowledge = "*ahoj:\n";
  while (knowledge.size() < 40000) knowledge += "-ahoj svet a tak dalej\n";
  WriteRaw("disk/zuvok.dat", knowledge);
  WriteRaw("disk/dicdt.dat", "ahoj:1\n");
  ProgramRun run(dir.path() + "/disk");
  run.Write("Jano\nahoj ty\nahoj znova\nnovy\nq\n");
  ProgramResult result = run.Finish();
  const std::string after = ReadRaw("disk/zuvok.dat");
  const std::string dictionary = ReadRaw("disk/dicdt.dat");
  ::umount("disk");
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  // No room for a second copy of the file: the answered lines are lost,
  // the new word's block fits.
  EXPECT_EQ(after, knowledge + "*novy:\n-novy\n");
  EXPECT_EQ(dictionary, "ahoj:1\nnovy:1\n");
  EXPECT_EQ(result.err, "zuvok: zuvok.dat: No space left on device\n");
}

// One typed line with a word many times over, '*' and ':' in it, and hand-
// edited answer lines that hold '*' and ':'. Were answer lines keyed like
// key lines, each repeat would double the places where the word's answers
// go; as their own keys, the file grows by a few copies of the line.
TEST(Directory, TheMultiplyingLine) {
  ScratchDir dir;
  testing::ReferenceFiles files{"*ahoj:\n-mam *ahoj: doma\n-ahoj:*x\n", "ahoj:1\n"};
  WriteRaw("zuvok.dat", *files.knowledge);
  WriteRaw("dicdt.dat", *files.dictionary);
  std::string line = "ahoj: *x*";
  for (int i = 0; i < 30; ++i) line += " ahoj";
  ProgramResult result = testing::RunZuvok("Jano\n" + line + "\n" + line + "\nq\n");
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  uint32_t state = 0;  // the draws choose replies, never what is stored
  for (int i = 0; i < 2; ++i) testing::HandleSentenceInReference(files, line, state, false);
  EXPECT_EQ(ReadRaw("zuvok.dat"), *files.knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), *files.dictionary);
  EXPECT_LT(FileSize("zuvok.dat"), 64 * 1024);
  std::cout << "two such lines of " << line.size() << " bytes: knowledge file of " << FileSize("zuvok.dat")
            << " bytes\n";
}

// A text larger than a batch holds: --learn stores it batch by batch and
// its memory stays bounded, however long the text.
TEST(Directory, LearningAHugeText) {
  ScratchDir dir;
  std::string dictionary, knowledge;
  for (int i = 0; i < 1000; ++i) {
    dictionary += "slovo" + std::to_string(i) + ":1\n";
    knowledge += "*slovo" + std::to_string(i) + ":\n";
  }
  WriteRaw("dicdt.dat", dictionary);
  WriteRaw("zuvok.dat", knowledge);
  {
    std::string text;
    for (unsigned i = 0; text.size() < (48u << 20); ++i) {
      text += "a ja a ty su tu slovo" + std::to_string(i * 7919u % 1000) + " a uz\n";
    }
    WriteRaw("text.txt", text);
  }
  ProgramRun run(dir.path(), {}, {testing::ZuvokBinary(), "--learn", "text.txt"});
  ProgramResult result = run.Finish(600000);
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  std::cout << "learned 48 MiB of text; peak resident memory " << result.peak_rss_kib << " KiB\n";
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's quarantine holds freed memory
  EXPECT_LT(result.peak_rss_kib, 64 * 1024);
#endif
  EXPECT_TRUE(ReadRaw("dicdt.dat") == dictionary) << "every word was known";
  EXPECT_GT(FileSize("zuvok.dat"), 48 << 20);

  // Many key lines of one word, and many uses of it: every use puts its
  // line after every key line, which a batch must not gather in memory.
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += "*ahoj:\n";
  WriteRaw("zuvok.dat", keys);
  WriteRaw("dicdt.dat", "ahoj:1\n");
  {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "ahoj ty\n";
    WriteRaw("text.txt", text);
  }
  ProgramRun again(dir.path(), {}, {testing::ZuvokBinary(), "--learn", "text.txt"});
  ProgramResult result_again = again.Finish(600000);
  ASSERT_TRUE(result_again.exited && result_again.exit_status == 0) << result_again.err;
  std::cout << "20 key lines, 100,000 uses; peak resident memory " << result_again.peak_rss_kib << " KiB\n";
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(result_again.peak_rss_kib, 64 * 1024);
#endif
  EXPECT_EQ(FileSize("zuvok.dat"), 20 * 7 + 20 * 100000 * 9);
}

// Interrupted while it learns, --learn leaves the knowledge file as it was
// or as it would be after the text, never a mix, and no word in the
// dictionary without its block: for a text of answers, which rewrites a
// large file, and for one of new words only, whose blocks take several
// writes.
TEST(Directory, LearningInterrupted) {
  struct Case {
    const char* label;
    std::string knowledge, dictionary, text;
    int first_delay_us, delay_step_us;
  };
  std::vector<Case> cases(2);
  Case& answers = cases[0];
  answers.label = "answers";
  const std::vector<std::string> known = {"ahoj", "svet", "pes", "macka"};
  for (const std::string& word : known) {
    answers.dictionary += word + ":1\n";
    answers.knowledge += "*" + word + ":\n-" + word + " je slovo\n";
  }
  while (answers.knowledge.size() < (48u << 20))
    answers.knowledge += "*vypln:\n-vypln vypln vypln vypln vypln\n";
  for (int i = 0; i < 2000; ++i) {
    answers.text += known[i % 4] + " nove" + std::to_string(i) + " " + known[(i + 1) % 4] + "\n";
  }
  answers.first_delay_us = 20000;
  answers.delay_step_us = 40000;
  Case& fresh = cases[1];
  fresh.label = "new words";
  fresh.knowledge = "*ahoj:\n-ahoj svet\n";
  fresh.dictionary = "ahoj:1\n";
  for (int i = 0; i < 40000; ++i) {
    std::string n = std::to_string(i);
    fresh.text += "w" + n + "a w" + n + "b slovo" + n + "\n";
  }
  fresh.first_delay_us = 5000;
  fresh.delay_step_us = 15000;
  for (const Case& c : cases) {
    ScratchDir whole;
    WriteRaw("zuvok.dat", c.knowledge);
    WriteRaw("dicdt.dat", c.dictionary);
    WriteRaw("text.txt", c.text);
    ProgramRun reference(whole.path(), {}, {testing::ZuvokBinary(), "--learn", "text.txt"});
    ASSERT_EQ(reference.Finish().exit_status, 0) << c.label;
    const std::string learned = ReadRaw("zuvok.dat"), learned_dictionary = ReadRaw("dicdt.dat");
    int interrupted = 0;
    for (int round = 0; round < 8; ++round) {
      ScratchDir dir;
      WriteRaw("zuvok.dat", c.knowledge);
      WriteRaw("dicdt.dat", c.dictionary);
      WriteRaw("text.txt", c.text);
      ProgramRun run(dir.path(), {}, {testing::ZuvokBinary(), "--learn", "text.txt"});
      ::usleep(static_cast<useconds_t>(c.first_delay_us + c.delay_step_us * round));
      run.Signal(round % 2 ? SIGTERM : SIGINT);
      interrupted += run.Finish().signal != 0;
      const std::string now = ReadRaw("zuvok.dat"), words = ReadRaw("dicdt.dat");
      const std::string label = std::string(c.label) + ", round " + std::to_string(round);
      ASSERT_TRUE(now == c.knowledge || now == learned) << label << ": " << now.size() << " bytes";
      ASSERT_TRUE(words == c.dictionary || words == learned_dictionary) << label;
      ASSERT_TRUE(now == learned || words == c.dictionary) << label << ": words without blocks";
    }
    std::cout << c.label << ": " << interrupted << " of 8 runs interrupted while learning\n";
    EXPECT_GT(interrupted, 0) << c.label;
  }
}

}  // namespace
}  // namespace zuvok
