// Faults for real: kills at random moments, a file-size limit, hostile
// input and interrupts during work. Nothing may crash, and the knowledge
// file must never lose a line it held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/transcript.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

// Makes the program read its standard input from the named file.
std::function<void()> InputFrom(const std::string& name) {
  return [name] {
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd >= 0) ::dup2(fd, STDIN_FILENO);
  };
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// Checks that the knowledge file is whole (it ends with an LF and holds only
// key and answer lines) and holds every line of before, in the same order:
// learning only ever inserts lines.
::testing::AssertionResult KeepsEveryLine(const std::string& before, const std::string& now) {
  if (!now.empty() && now.back() != '\n') return ::testing::AssertionFailure() << "no LF at the end";
  std::vector<std::string_view> lines = Lines(now);
  for (std::string_view line : lines) {
    bool key = line.size() >= 2 && line.front() == '*' && line.back() == ':';
    if (!key && (line.empty() || line.front() != '-'))
      return ::testing::AssertionFailure() << "stray line " << line;
  }
  size_t next = 0;
  for (std::string_view line : Lines(before)) {
    while (next < lines.size() && lines[next] != line) ++next;
    if (next == lines.size()) return ::testing::AssertionFailure() << "lost line " << line;
    ++next;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WholeDictionary(const std::string& dictionary) {
  if (!dictionary.empty() && dictionary.back() != '\n')
    return ::testing::AssertionFailure() << "no LF at the end";
  // Entries are the fixture's words or the scripts' "nove" and a number.
  for (std::string_view line : Lines(dictionary)) {
    std::string_view word = line.substr(0, line.find(':'));
    bool learned = word.starts_with("nove") && word.size() > 4 &&
                   word.find_first_not_of("0123456789", 4) == std::string_view::npos;
    bool known = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
    if (!line.ends_with(":1") || word.size() + 2 != line.size() || !(learned || known)) {
      return ::testing::AssertionFailure() << "stray entry " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

// A knowledge file with a block for each of words, filled up to about
// size bytes with blocks of other words, and the matching dictionary.
void WriteKnowledge(const std::vector<std::string>& words, size_t size) {
  std::string knowledge, dictionary;
  for (const std::string& word : words) {
    dictionary += word + ":1\n";
    knowledge += "*" + word + ":\n-" + word + " je slovo\n";
  }
  for (size_t i = 0; knowledge.size() < size; ++i) {
    knowledge += "*vypln" + std::to_string(i) + ":\n-vypln" + std::to_string(i) + " je ine slovo\n";
  }
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
  WriteRaw("zaloz.dat", "");
}

// A conversation that answers known words and learns new ones all the time;
// with batch, in batches of that many lines (a command word ends each),
// otherwise in one batch of all the lines that are waiting.
std::string BusyScript(std::mt19937& random, const std::vector<std::string>& words, int lines,
                       int batch = 0) {
  std::string script = "Jano\n";
  for (int i = 0; i < lines; ++i) {
    if (batch > 0 && i % batch == 0) script += "credits\n";
    script += words[random() % words.size()] + " a nove" + std::to_string(random() % 100000) + " " +
              words[random() % words.size()] + "\n";
  }
  return script + "q\n";
}

// Lines piped at once are learned as one batch and stored in one rewrite
// (or two, where the first line is read before the rest arrive): killed at
// any moment, the files hold all of the lines after the first or none of
// them, and nothing of those was shown as stored (no prompt after the
// first line's) before it was.
TEST(Faults, AKillDuringABatch) {
  ScratchDir dir;
  const std::vector<std::string> words = {"ahoj", "svet", "pes", "macka", "dom", "strom"};
  WriteKnowledge(words, 8 << 20);
  const std::string knowledge = ReadRaw("zuvok.dat"), dictionary = ReadRaw("dicdt.dat");
  std::mt19937 random(2612);
  constexpr int kLines = 200;
  int killed_before = 0, killed_after = 0;
  for (int round = 0; round < 14; ++round) {
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", dictionary);
    std::string script = "Jano\n";
    for (int i = 0; i < kLines; ++i) {
      script += words[random() % words.size()] + " nove" + std::to_string(round * 1000 + i) + " je tu\n";
    }
    WriteRaw("script.txt", script);  // no q: the end of the input ends it
    ProgramRun run(dir.path(), InputFrom("script.txt"));
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 300000));
    run.Signal(SIGKILL);
    ProgramResult result = run.Finish();
    const std::string now = ReadRaw("zuvok.dat");
    ASSERT_TRUE(KeepsEveryLine(knowledge, now)) << "round " << round;
    ASSERT_TRUE(WholeDictionary(ReadRaw("dicdt.dat"))) << "round " << round;
    int stored = 0;  // of the batch: the lines after the first
    for (int i = 1; i < kLines; ++i) {
      stored += now.find(" nove" + std::to_string(round * 1000 + i) + " je tu\n") != std::string::npos;
    }
    ASSERT_TRUE(stored == 0 || stored == kLines - 1)
        << "round " << round << ": " << stored << " lines stored";
    if (stored == 0) {
      // The greeting's prompt and at most the first line's.
      EXPECT_LE(testing::Count(result.out, "Jano >"), 2u) << "round " << round << ": " << result.out;
    }
    if (result.signal == SIGKILL) ++(stored == 0 ? killed_before : killed_after);
  }
  EXPECT_GT(killed_before, 0);
  std::cout << killed_before << " kills before the batch was stored, " << killed_after << " after\n";
}

// A batch whose store fails (here at a file-size limit that no rewrite of
// the knowledge file can pass) is handled again line by line, from the
// random state it began with: what the conversation prints and tells is
// what lines typed one at a time under the same limit print and tell. Each
// word has answers enough that the replies follow the draws. The two runs
// must take the same seed, the clock's second at their start: a pair that
// straddles a second is run again.
TEST(Faults, AFailedBatchIsHandledAgainAsLinesOneAtATime) {
  ScratchDir dir;
  std::string knowledge;
  for (const char* word : {"ahoj", "pes", "dom"}) {
    knowledge += "*" + std::string(word) + ":\n";
    for (int i = 0; i < 8; ++i) knowledge += "-" + std::string(word) + " odpoved " + std::to_string(i) + "\n";
  }
  constexpr size_t kLimitBlocks = 8;  // of 512 bytes: the knowledge file is exactly that long
  knowledge += "*vypln:\n-" + std::string(kLimitBlocks * 512 - knowledge.size() - 10, 'v') + "\n";
  ASSERT_EQ(knowledge.size(), kLimitBlocks * 512);
  const std::string dictionary = "ahoj:1\npes:1\ndom:1\nvypln:1\n";
  const std::vector<std::string> lines = {"ahoj pes", "dom ahoj pes", "pes",
                                          "ahoj dom", "dom pes ahoj", "ahoj"};
  const std::vector<std::string> argv = {"/bin/sh", "-c",
                                         "ulimit -f " + std::to_string(kLimitBlocks) + " && exec \"$0\"",
                                         testing::ZuvokBinary()};
  std::string script = "Jano\n";
  for (const std::string& line : lines) script += line + "\n";
  script += "q\n";
  for (const char* side : {"batch", "typed"}) {
    ASSERT_EQ(::mkdir(side, 0755), 0);
    WriteRaw(std::string(side) + "/zuvok.dat", knowledge);
    WriteRaw(std::string(side) + "/dicdt.dat", dictionary);
    WriteRaw(std::string(side) + "/zaloz.dat", "");
  }
  WriteRaw("script.txt", script);
  bool same_second = false;
  for (int attempt = 0; attempt < 5 && !same_second; ++attempt) {
    const time_t started = std::time(nullptr);
    // Every line waiting at once: one batch.
    ProgramRun batch(dir.path() + "/batch", InputFrom(dir.path() + "/script.txt"), argv);
    // Each line written once the prompt before it came.
    ProgramRun typed(dir.path() + "/typed", {}, argv);
    typed.Write("Jano\n");
    ASSERT_TRUE(typed.WaitForOutputCounting("Jano >", 1));
    same_second = std::time(nullptr) == started;
    for (size_t i = 0; i < lines.size(); ++i) {
      typed.Write(lines[i] + "\n");
      ASSERT_TRUE(typed.WaitForOutputCounting("Jano >", i + 2)) << lines[i];
    }
    typed.Write("q\n");
    const ProgramResult one_at_a_time = typed.Finish();
    const ProgramResult batched = batch.Finish();
    same_second = same_second && std::time(nullptr) == started;
    if (!same_second) continue;
    ASSERT_TRUE(batched.exited && batched.exit_status == 0) << "signal " << batched.signal;
    ASSERT_TRUE(one_at_a_time.exited && one_at_a_time.exit_status == 0);
    // The store failed: nothing changed, and that is told.
    for (const char* side : {"batch", "typed"}) {
      EXPECT_EQ(ReadRaw(std::string(side) + "/zuvok.dat"), knowledge) << side;
      EXPECT_EQ(ReadRaw(std::string(side) + "/dicdt.dat"), dictionary) << side;
    }
    EXPECT_NE(one_at_a_time.err.find("File too large"), std::string::npos) << one_at_a_time.err;
    EXPECT_EQ(testing::Count(one_at_a_time.out, " odpoved "), 12u) << one_at_a_time.out;  // a reply a word
    EXPECT_EQ(batched.out, one_at_a_time.out);
    EXPECT_EQ(batched.err, one_at_a_time.err);
  }
  EXPECT_TRUE(same_second) << "no two runs started within one second";
}

TEST(Faults, KillAtRandomMoments) {
  ScratchDir dir;
  const std::vector<std::string> words = {"ahoj", "svet", "pes", "macka", "dom", "strom"};
  WriteKnowledge(words, 3 << 20);
  std::mt19937 random(1221);
  std::string before = ReadRaw("zuvok.dat");
  int kills = 0;
  for (int round = 0; round < 200; ++round) {
    // Small batches, many rewrites: most kills come while one is at work.
    WriteRaw("script.txt", BusyScript(random, words, 50, 1 + round % 4));
    ProgramRun run(dir.path(), InputFrom("script.txt"));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    run.Signal(SIGKILL);
    ProgramResult result = run.Finish();
    kills += result.signal == SIGKILL;
    ASSERT_TRUE(FileExists("zuvok.dat")) << "round " << round;
    std::string now = ReadRaw("zuvok.dat");
    ASSERT_TRUE(KeepsEveryLine(before, now)) << "round " << round;
    ASSERT_TRUE(WholeDictionary(ReadRaw("dicdt.dat"))) << "round " << round;
    before = now;
  }
  EXPECT_GT(kills, 150);  // most rounds were killed while at work
  std::cout << "survived " << kills << " kills; knowledge file of " << before.size() << " bytes\n";
}

// A real file-size limit, set by a shell that then runs the program, with
// SIGXFSZ at its default action: a write past the limit must fail as on a
// full disk, never kill the program in the middle of a line. The knowledge
// file's size is varied a little, so that the limit, which the shell sets
// in blocks of 512 bytes, falls at every kind of place: before the file's
// end, inside an append, inside a copy.
TEST(Faults, FileSizeLimitsSetByAShell) {
  ScratchDir dir;
  const std::vector<std::string> words = {"ahoj", "svet", "pes"};
  std::mt19937 random(7);
  WriteRaw("script.txt", BusyScript(random, words, 8));
  int runs = 0;
  for (size_t filler = 0; filler < 512; filler += 37) {
    WriteKnowledge(words, 5000);
    const std::string knowledge = ReadRaw("zuvok.dat") + "*vypln:\n-" + std::string(filler, 'v') + "\n";
    const std::string dictionary = ReadRaw("dicdt.dat");
    for (int blocks = 0; blocks <= 16; ++blocks) {
      WriteRaw("zuvok.dat", knowledge);
      WriteRaw("dicdt.dat", dictionary);
      WriteRaw("zaloz.dat", "");
      std::string command = "ulimit -f " + std::to_string(blocks) + " && exec \"$0\"";
      ProgramRun run(dir.path(), InputFrom("script.txt"), {"/bin/sh", "-c", command, testing::ZuvokBinary()});
      ProgramResult result = run.Finish();
      std::string label = "filler " + std::to_string(filler) + ", ulimit -f " + std::to_string(blocks);
      ASSERT_TRUE(result.exited && result.exit_status == 0) << label << ", signal " << result.signal;
      ASSERT_TRUE(KeepsEveryLine(knowledge, ReadRaw("zuvok.dat"))) << label;
      ASSERT_TRUE(WholeDictionary(ReadRaw("dicdt.dat"))) << label;
      ASSERT_FALSE(FileExists("temp.dat")) << label;
      if (ReadRaw("zuvok.dat") == knowledge && blocks * 512 < static_cast<int>(knowledge.size())) {
        ASSERT_NE(result.err.find(": File too large\n"), std::string::npos) << label << ": " << result.err;
      }
      ++runs;
    }
  }
  std::cout << runs << " file-size limits tried, nothing lost\n";
}

// A file-size limit that only the dictionary's new entries would cross:
// the room that is reserved for them beforehand does not meet the limit
// (fallocate keeping the size), so the limit itself is asked. The line is
// refused whole, in a line of new words only and in an answered one, as on
// a full disk: no answer and no block for words the dictionary lacks.
TEST(Faults, AFileSizeLimitAtTheDictionaryRefusesTheLineWhole) {
  const std::string near_limit = std::string(10220, 'w') + ":1\nahoj:1\n";  // 10 bytes below 10 KiB
  for (const char* line : {"ahoj nove1 nove2 nove3", "nove1 nove2 nove3"}) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj\n");
    WriteRaw("dicdt.dat", near_limit);
    WriteRaw("zaloz.dat", "");
    WriteRaw("script.txt", "Jano\n" + std::string(line) + "\nq\n");
    ProgramRun run(dir.path(), InputFrom("script.txt"),
                   {"/bin/sh", "-c", "ulimit -f 10 && exec \"$0\"", testing::ZuvokBinary()});
    ProgramResult result = run.Finish();
    ASSERT_TRUE(result.exited && result.exit_status == 0) << line << ", signal " << result.signal;
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*ahoj:\n-ahoj\n") << line;
    EXPECT_EQ(ReadRaw("dicdt.dat"), near_limit) << line;
    EXPECT_EQ(result.err, "zuvok: dicdt.dat: File too large\n") << line;
  }
}

// A line of 64 MiB with no LF, on standard input and at the end of each
// data file: the program goes on working, and memory stays within a small
// multiple of that line.
TEST(Faults, HugeLinesWithoutLineEnd) {
  constexpr size_t kHuge = 64u << 20;
  [[maybe_unused]] constexpr long kMemoryBoundKiB = 4 * (kHuge >> 10);
  struct Case {
    const char* label;
    const char* file;  // the file that ends in the huge line, or the script
  };
  for (const Case& c : {Case{"standard input", "script.txt"}, Case{"dictionary", "dicdt.dat"},
                        Case{"knowledge file", "zuvok.dat"}}) {
    ScratchDir dir;
    std::string knowledge = "*ahoj:\n";
    for (int i = 0; i < 40; ++i) knowledge += "-ahoj svet\n";  // a reply is certain
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", "ahoj:4\nahoj:1\n");
    WriteRaw("zaloz.dat", "");
    std::string script = "Jano\nnovy\n";
    {
      std::string huge(kHuge, 'h');
      if (std::string(c.file) == "script.txt") {
        WriteRaw("script.txt", script + huge);
      } else {
        WriteRaw("script.txt", script + "novy ahoj\nq\n");
        WriteRaw(c.file, ReadRaw(c.file) + huge);
      }
    }
    ProgramRun run(dir.path(), InputFrom("script.txt"));
    ProgramResult result = run.Finish(120000);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's quarantine holds freed memory
    EXPECT_LT(result.peak_rss_kib, kMemoryBoundKiB) << c.label;
#endif
    std::cout << c.label << ": peak resident memory " << result.peak_rss_kib << " KiB\n";
    std::string dictionary = ReadRaw("dicdt.dat");
    EXPECT_NE(dictionary.find("novy:1\n"), std::string::npos) << c.label;
    if (std::string(c.file) == "script.txt") {
      EXPECT_EQ(dictionary.size(), std::string("ahoj:4\nahoj:1\nnovy:1\n").size() + kHuge + 3) << c.label;
    } else if (std::string(c.file) == "dicdt.dat") {
      // The huge last line names no word, so "ahoj" keeps kind 1 and answers.
      EXPECT_NE(result.out.find("ahoj svet\n"), std::string::npos) << c.label;
    }
    EXPECT_FALSE(FileExists("temp.dat")) << c.label;
  }
}

TEST(Faults, HostileBytes) {
  ScratchDir dir;
  std::mt19937 random(99);
  std::string knowledge = "*ahoj:\n";
  for (int i = 0; i < 40; ++i) knowledge += "-ahoj svet\n";
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += "\0\x1a\r\x80\xff-*:\n "[random() % 11];
  WriteRaw("zuvok.dat", knowledge + hostile);
  WriteRaw("dicdt.dat", hostile + "\nahoj:1\n");
  WriteRaw("zaloz.dat", "");
  std::string script = "Jano\n";
  for (int i = 0; i < 20; ++i) script += hostile.substr(random() % 190000, 300) + "\n";
  script += "ahoj\nq\n";
  WriteRaw("script.txt", script);
  ProgramRun run(dir.path(), InputFrom("script.txt"));
  ProgramResult result = run.Finish();
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  // The last line's reply: the newest answer of ahoj, unless the hostile
  // lines stored something under ahoj before it.
  EXPECT_NE(result.out.find("ahoj svet\n"), std::string::npos);
  EXPECT_TRUE(ReadRaw("dicdt.dat").starts_with(hostile + "\nahoj:1\n"));
}

TEST(Faults, AMillionDictionaryEntriesAndMarkersOnly) {
  ScratchDir dir;
  std::string dictionary;
  for (int i = 0; i < 1000000; ++i) dictionary += "slovo" + std::to_string(i) + ":1\n";
  WriteRaw("dicdt.dat", dictionary + "ahoj:1\n" + "slovo7:4\n");
  std::mt19937 random(3);
  std::string markers;
  for (int i = 0; i < (1 << 20); ++i) markers += "-*"[random() % 2];
  WriteRaw("zuvok.dat", markers);
  WriteRaw("zaloz.dat", "");
  ProgramResult result = testing::RunZuvok("Jano\nslovo7 slovo999999 novy\nq\n");
  ASSERT_TRUE(result.exited && result.exit_status == 0);
  // slovo7 is ignored; slovo999999 is answered but no key names it; novy is
  // learned.
  EXPECT_EQ(result.out, "Kto ma to budi ? Jano >Jano >");
  EXPECT_TRUE(ReadRaw("dicdt.dat").ends_with("slovo7:4\nnovy:1\n"));
  std::string knowledge = ReadRaw("zuvok.dat");
  EXPECT_TRUE(knowledge.starts_with(markers + "\n")) << "the copy ends the marker line with an LF";
  EXPECT_TRUE(knowledge.ends_with("*novy:\n-slovo7 slovo999999 novy\n"));
}

TEST(Faults, InterruptDuringALargeInsertion) {
  for (int signal_number : {SIGINT, SIGQUIT}) {
    ScratchDir dir;
    std::string knowledge = "*ahoj:\n";
    for (int i = 0; i < 40; ++i) knowledge += "-ahoj svet\n";
    while (knowledge.size() < (96u << 20))
      knowledge += "*vypln:\n-vypln vypln vypln vypln vypln vypln vypln\n";
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ProgramRun run(dir.path());
    run.Write("Jano\nahoj\n");
    // The reply is printed just before the insertion starts.
    ASSERT_TRUE(run.WaitForOutput("ahoj svet\n", 60000)) << run.out();
    run.Signal(signal_number);
    ProgramResult result = run.Finish();
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_TRUE(result.err.ends_with(signal_number == SIGINT ? "\nControl-C hit.\n" : "\nQuit key hit.\n"))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2);
    std::string now = ReadRaw("zuvok.dat");
    EXPECT_TRUE(now == knowledge || now == "*ahoj:\n-ahoj\n" + knowledge.substr(7)) << "size " << now.size();
  }
}

}  // namespace
}  // namespace zuvok
