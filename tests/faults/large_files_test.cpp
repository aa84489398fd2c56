// Large work under a signal, a failing write and a long line: a signal
// that ends the program while it rewrites a big knowledge file leaves no
// copy behind, a copy that cannot be written whole replaces nothing, and a
// line of thousands of new words is stored whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WriteRaw;

// Names in directory that a rewrite may have left: its copy under a unique
// name, or the transient one.
std::string LeftBehind(const std::string& directory) {
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("zuvok.dat.") || name == "temp.dat") left += name + " ";
  }
  return left;
}

// SIGINT, SIGTERM or SIGHUP while an answered line rewrites a knowledge
// file of 200 MB (less on disk and in a sanitized build): the program dies
// by that signal, as always; no copy is left, under a name or without one
// (the file system's space is the knowledge file's), zaloz.dat is empty,
// and the knowledge file is the old one or the one with the line.
TEST(LargeFiles, ASignalDuringALongRotationLeavesNoCopy) {
  ScratchDir dir;
  testing::Tmpfs disk(dir.path() + "/disk", "1g");
  const std::string here = dir.path() + "/disk";
  const std::string old = testing::BigKnowledge(testing::BigFileSize(disk.mounted()));
  const std::string stored = testing::WithAhojTy(old);
  struct Round {
    int signal_number;
    int delay_ms;  // after the reply
  };
  const Round rounds[] = {{SIGINT, 0},   {SIGTERM, 60},  {SIGHUP, 120},
                          {SIGINT, 180}, {SIGTERM, 240}, {SIGHUP, 330}};
  bool fresh = false;  // zuvok.dat holds old
  int killed_while_copying = 0;
  for (const Round& round : rounds) {
    if (!fresh) WriteRaw("disk/zuvok.dat", old);
    WriteRaw("disk/dicdt.dat", "ahoj:1\n");
    WriteRaw("disk/zaloz.dat", "");
    ProgramRun run(here);
    run.Write("Jano\nahoj ty\n");
    ASSERT_TRUE(run.WaitForOutputHolding("\n", 30000)) << run.out();  // the reply, before the line is stored
    std::this_thread::sleep_for(std::chrono::milliseconds(round.delay_ms));
    run.Signal(round.signal_number);
    ProgramResult result = run.Finish(60000);
    const std::string label = std::string(strsignal(round.signal_number)) + " " +
                              std::to_string(round.delay_ms) + " ms after the reply";
    EXPECT_EQ(result.signal, round.signal_number) << label;
    if (round.signal_number == SIGINT) {
      EXPECT_TRUE(result.err.ends_with("\nControl-C hit.\n")) << label;
    }
    EXPECT_EQ(LeftBehind(here), "") << label;
    EXPECT_EQ(testing::FileSize("disk/zaloz.dat"), 0) << label;
    const std::string now = ReadRaw("disk/zuvok.dat");
    ASSERT_TRUE(now == old || now == stored) << label << ": " << now.size() << " bytes";
    fresh = now == old;
    killed_while_copying += fresh;
    if (disk.mounted()) {
      struct statvfs space;
      ASSERT_EQ(::statvfs(here.c_str(), &space), 0);
      const unsigned long long used = (space.f_blocks - space.f_bfree) * space.f_frsize;
      EXPECT_LT(used, now.size() + (1u << 20)) << label << ": space held by a copy without a name";
    }
  }
  std::cout << killed_while_copying << " of " << std::size(rounds)
            << " signals came before the line was stored\n";
}

// A file-size limit or a full disk that the copy of a large knowledge file
// meets somewhere in its middle, where it is written on a thread of its
// own while the rest is read: the line is refused and said so, the old
// file stays byte for byte, and no copy is left.
TEST(LargeFiles, ACopyThatFailsMidwayReplacesNothing) {
  struct Case {
    const char* label;
    size_t limit_blocks;  // of 512 bytes, for ulimit -f; 0 for a full disk instead
    const char* reason;
  };
  constexpr size_t kKnowledgeSize = 6u << 20;
  const Case cases[] = {
      {"ulimit -f in the first read", 1200, "File too large"},
      {"ulimit -f in the middle", 5 * 1024 + 7, "File too large"},
      {"ulimit -f in the last read", kKnowledgeSize / 512 - 100, "File too large"},
      {"a full disk in the middle", 0, "No space left on device"},
  };
  const std::string old = testing::BigKnowledge(kKnowledgeSize);
  for (const Case& c : cases) {
    if (c.limit_blocks == 0 && !testing::kRoot) {
      std::cout << c.label << ": skipped, mounting a tmpfs needs root\n";
      continue;
    }
    ScratchDir dir;
    // On a full disk, the copy finds room for a little more than half the file.
    testing::Tmpfs disk(dir.path() + "/disk", c.limit_blocks == 0 ? "10m" : "64m");
    if (c.limit_blocks == 0 && !disk.mounted()) continue;
    const std::string here = dir.path() + "/disk";
    WriteRaw("disk/zuvok.dat", old);
    WriteRaw("disk/dicdt.dat", "ahoj:1\n");
    WriteRaw("disk/zaloz.dat", "");
    std::vector<std::string> argv;
    if (c.limit_blocks != 0) {
      argv = {"/bin/sh", "-c", "ulimit -f " + std::to_string(c.limit_blocks) + " && exec \"$0\"",
              testing::ZuvokBinary()};
    }
    ProgramRun run(here, {}, argv);
    run.Write("Jano\nahoj ty\nq\n");
    ProgramResult result = run.Finish(60000);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label << ": signal " << result.signal;
    EXPECT_NE(result.err.find(std::string(": ") + c.reason + "\n"), std::string::npos)
        << c.label << ": " << result.err;
    EXPECT_TRUE(ReadRaw("disk/zuvok.dat") == old) << c.label;
    EXPECT_EQ(ReadRaw("disk/dicdt.dat"), "ahoj:1\n") << c.label;
    EXPECT_EQ(LeftBehind(here), "") << c.label;
    EXPECT_EQ(testing::FileSize("disk/zaloz.dat"), 0) << c.label;
  }
}

// One typed line of thousands of new words (each word's block holds the
// whole line, so the knowledge file grows by words x line: 5,000 words of
// 3 letters make 100 MB): every word gets its entry and its block, in the
// order of the line, within a generous bound.
TEST(LargeFiles, ALineOfThousandsOfNewWords) {
  ScratchDir dir;
  testing::Tmpfs disk(dir.path() + "/disk", "1g");
  const std::string here = dir.path() + "/disk";
  const int words = disk.mounted() && !testing::kSanitized ? 5000 : 2000;
  std::string line;
  std::vector<std::string> fresh;
  for (int i = 0; i < words; ++i) {
    std::string word = {static_cast<char>('a' + i / 676), static_cast<char>('a' + i / 26 % 26),
                        static_cast<char>('a' + i % 26)};
    line += (i == 0 ? "" : " ") + word;
    fresh.push_back(word);
  }
  const std::string knowledge = "*ahoj:\n-ahoj svet\n", dictionary = "ahoj:1\n";
  WriteRaw("disk/zuvok.dat", knowledge);
  WriteRaw("disk/dicdt.dat", dictionary);
  WriteRaw("disk/zaloz.dat", "");
  std::string expected_knowledge = knowledge, expected_dictionary = dictionary;
  expected_knowledge.reserve(knowledge.size() + words * (line.size() + 8));
  for (const std::string& word : fresh) {
    expected_knowledge += "*" + word + ":\n-" + line + "\n";
    expected_dictionary += word + ":1\n";
  }
  const auto start = std::chrono::steady_clock::now();
  ProgramRun run(here);
  run.Write("Jano\n" + line + "\nq\n");
  ProgramResult result = run.Finish(180000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(result.exited && result.exit_status == 0)
      << "signal " << result.signal << " after " << seconds << " s";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadRaw("disk/dicdt.dat"), expected_dictionary);
  const std::string now = ReadRaw("disk/zuvok.dat");
  EXPECT_EQ(now.size(), expected_knowledge.size());
  EXPECT_TRUE(now == expected_knowledge);
  std::cout << "a line of " << words << " new words (" << line.size() << " bytes): " << now.size()
            << " bytes of blocks in " << seconds << " s\n";
}

// A batch places its lines' answers all over the knowledge file; its one
// rewrite reads the file through in large reads and copies the runs
// between the places from them, not a read for each run. strace counts
// the reads at offsets of the knowledge file: the reply scans' (4 KiB each,
// from the lines the index points to) and any others, which a read for
// each of the hundreds of runs would be.
TEST(LargeFiles, ABatchsRewriteReadsTheFileInLargeReads) {
  std::string why;
  const std::string strace = testing::UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the reads are not seen";
  ScratchDir dir;
  std::string knowledge, dictionary;
  constexpr int kWords = 400;
  auto word = [](int i) { return "slovo" + std::to_string(1000 + i); };
  for (int i = 0; i < kWords; ++i) {
    knowledge += "*" + word(i) + ":\n";
    for (int answer = 0; answer < 15; ++answer)
      knowledge += "-" + word(i) + " " + std::string(500, 'a') + "\n";
    dictionary += word(i) + ":1\n";
  }
  ASSERT_GT(knowledge.size(), 2u * (1 << 20));  // the copy is written while the file is read
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", dictionary);
  WriteRaw("zaloz.dat", "");
  std::mt19937 random(26122);
  std::string script = "Jano\n";
  for (int line = 0; line < 300; ++line) {
    for (int i = 0; i < 3; ++i) script += word(static_cast<int>(random() % kWords)) + (i < 2 ? " " : "\n");
  }
  WriteRaw("script.txt", script + "q\n");
  const std::string script_path = dir.path() + "/script.txt";
  ProgramRun run(dir.path(),
                 [script_path] {
                   testing::NoLeakCheck();
                   int fd = ::open(script_path.c_str(), O_RDONLY);
                   if (fd >= 0) ::dup2(fd, STDIN_FILENO);
                 },
                 {strace, "-f", "-qq", "-o", dir.path() + "/trace", "-P", "zuvok.dat", "-e",
                  "trace=pread64,renameat2", testing::ZuvokBinary()});
  ProgramResult result = run.Finish(120000);
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  int exchanges = 0, scan_reads = 0, other_reads = 0;
  for (const std::string& line : testing::Lines(ReadRaw("trace"))) {
    exchanges += line.find("RENAME_EXCHANGE") != std::string::npos;
    if (line.find("pread64(") == std::string::npos) continue;
    ++(line.find(", 4096, ") != std::string::npos ? scan_reads : other_reads);
  }
  EXPECT_EQ(exchanges, 1) << "one batch, one rewrite";
  EXPECT_GT(scan_reads, 100);  // the reads are seen
  EXPECT_LT(other_reads, 30);
  EXPECT_EQ(ReadRaw("zuvok.dat").size(),
            knowledge.size() + 300 * 3 * std::string("-slovo1000 slovo1000 slovo1000\n").size())
      << "every answer placed";
}

// A typed line's rewrite, given the few places that the index found far
// into the file, copies the runs by offsets: it reads nothing through the
// knowledge file's read-ahead (read, not pread), as the file before its
// first place stays as it is.
TEST(LargeFiles, ALinesRewriteReadsNothingThroughBeforeItsPlaces) {
  std::string why;
  const std::string strace = testing::UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the reads are not seen";
  ScratchDir dir;
  std::string knowledge;
  for (int i = 0; i < 6000; ++i)
    knowledge += "*vypln" + std::to_string(i) + ":\n-" + std::string(1000, 'v') + "\n";
  knowledge += "*ahoj:\n-ahoj svet\n*pes:\n-pes steka\n";
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", "ahoj:1\npes:1\n");
  WriteRaw("zaloz.dat", "");
  ProgramRun run(dir.path(), testing::NoLeakCheck,
                 {strace, "-f", "-qq", "-o", dir.path() + "/trace", "-P", "zuvok.dat", "-e",
                  "trace=read,renameat2", testing::ZuvokBinary()});
  // The first line builds the index (a pass of reads); the second is
  // answered and placed from it.
  run.Write("Jano\nahoj pes\n");
  ASSERT_TRUE(run.WaitForOutputCounting("Jano >", 2));
  run.Write("pes ahoj\nq\n");
  ProgramResult result = run.Finish(60000);
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  int exchanges = 0, reads_after_first = 0;
  for (const std::string& line : testing::Lines(ReadRaw("trace"))) {
    if (line.find("RENAME_EXCHANGE") != std::string::npos) ++exchanges;
    if (exchanges == 1 && line.find(" read(") != std::string::npos) ++reads_after_first;
  }
  EXPECT_EQ(exchanges, 2) << "two lines, two rewrites";
  EXPECT_EQ(reads_after_first, 0) << ReadRaw("trace");
  EXPECT_EQ(ReadRaw("zuvok.dat").size(), knowledge.size() + 4 * std::string("-ahoj pes\n").size());
}

}  // namespace
}  // namespace zuvok
