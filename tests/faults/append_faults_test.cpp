// A failed append to the knowledge file, as the kernel sees it: the built
// program traced by strace. Under a file-size limit that the append meets,
// the file is cut back to its size before the append, the shorter size
// reaches the disk before anything else is stored, and a cut-back whose
// sync fails is told; a close of the appended file that fails is told too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::NoLeakCheck;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::UsableStrace;
using testing::WriteRaw;

// Under 10 KiB of knowledge, to which the blocks of the line's new words
// do not fit below a limit of 10 KiB (ulimit -f 10).
std::string Knowledge() {
  std::string knowledge = "*ahoj:\n";
  for (int i = 0; knowledge.size() < 10200 - 16; ++i)
    knowledge += "-ahoj svet " + std::to_string(1000 + i) + "\n";
  return knowledge;
}

struct Traced {
  ProgramResult result;
  std::vector<std::string> calls;  // the traced calls, in order
};

Traced RunLimited(const std::string& strace, const ScratchDir& dir, const std::string& inject) {
  std::vector<std::string> argv = {
      strace, "-f", "-qq", "-o", dir.path() + "/trace", "-e", "trace=openat,ftruncate,fdatasync,close"};
  if (!inject.empty()) argv.insert(argv.end(), {"-e", inject});
  // The limit is the program's alone: strace writes its trace without it.
  argv.insert(argv.end(), {"/bin/sh", "-c", "ulimit -f 10 && exec \"$0\"", testing::ZuvokBinary()});
  ProgramRun run(dir.path(), NoLeakCheck, argv);
  run.Write("Jano\nnovinka slovicko dalsie\nq\n");
  Traced traced{run.Finish(), {}};
  static const std::regex kPid(R"(^\d+ +)");
  for (const std::string& line : testing::Lines(ReadRaw("trace")))
    traced.calls.push_back(std::regex_replace(line, kPid, ""));
  return traced;
}

TEST(AppendFaults, AFailedAppendIsCutBackAndThatIsSyncedFirst) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the cut-back's sync is not seen";
  ScratchDir dir;
  const std::string knowledge = Knowledge();
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", "ahoj:1\n");
  WriteRaw("zaloz.dat", "");
  ::chmod("zaloz.dat", 0600);  // as the program leaves it
  Traced traced = RunLimited(strace, dir, "");
  ASSERT_TRUE(traced.result.exited && traced.result.exit_status == 0) << traced.result.err;
  EXPECT_EQ(traced.result.err, "zuvok: zuvok.dat: File too large\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n");

  // The descriptor of the append, its cut-back to the old size, and the
  // call on it that comes next: the sync.
  std::string fd;
  size_t cut = traced.calls.size();
  int syncs_before = 0;
  static const std::regex kAppend(R"(^openat\(AT_FDCWD, "zuvok.dat", O_WRONLY\|O_APPEND.*\) = (\d+))");
  for (size_t i = 0; i < traced.calls.size() && cut == traced.calls.size(); ++i) {
    std::smatch match;
    const std::string& call = traced.calls[i];
    if (std::regex_search(call, match, kAppend)) fd = match[1];
    if (call.rfind("fdatasync(", 0) == 0) ++syncs_before;
    if (!fd.empty() && call.rfind("ftruncate(" + fd + ", " + std::to_string(knowledge.size()) + ")", 0) == 0)
      cut = i;
  }
  ASSERT_LT(cut, traced.calls.size()) << "no cut-back of the append to " << knowledge.size() << " bytes";
  std::string next;
  for (size_t i = cut + 1; i < traced.calls.size() && next.empty(); ++i) {
    if (traced.calls[i].find("(" + fd + ",") != std::string::npos ||
        traced.calls[i].find("(" + fd + ")") != std::string::npos)
      next = traced.calls[i];
  }
  EXPECT_EQ(next.rfind("fdatasync(" + fd + ")", 0), 0u) << "after the cut-back: " << next;

  // That sync failing is told; the record of the append stays for the next
  // writer, and the file is as the cut left it.
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", "ahoj:1\n");
  traced = RunLimited(strace, dir, "inject=fdatasync:error=EIO:when=" + std::to_string(syncs_before + 1));
  ASSERT_TRUE(traced.result.exited && traced.result.exit_status == 0) << traced.result.err;
  EXPECT_NE(traced.result.err.find("zuvok: zuvok.dat: the failed append could not be taken back: "
                                   "Input/output error\n"),
            std::string::npos)
      << traced.result.err;
  EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge);
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n");
}

// Where close fails for a file written (its data may not have arrived, as
// on a network file system), the line is told as not stored, and the
// dictionary does not name its words.
TEST(AppendFaults, AFailedCloseOfTheAppendIsTold) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": no close can be made to fail";
  ScratchDir dir;
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  auto run = [&](const std::string& inject) {
    WriteRaw("zuvok.dat", knowledge);
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    std::vector<std::string> argv = {
        strace, "-f", "-qq", "-o", dir.path() + "/trace", "-e", "trace=openat,close"};
    if (!inject.empty()) argv.insert(argv.end(), {"-e", inject});
    argv.push_back(testing::ZuvokBinary());
    ProgramRun program(dir.path(), NoLeakCheck, argv);
    program.Write("Jano\nnovinka slovicko\nq\n");
    return program.Finish();
  };
  ProgramResult result = run("");
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  ASSERT_EQ(result.err, "");
  // The close of the knowledge file's append: its number among the closes.
  int closes = 0, append_close = 0;
  std::string fd;
  static const std::regex kAppend(R"(openat\(AT_FDCWD, "zuvok.dat", O_WRONLY\|O_APPEND.*\) = (\d+))");
  for (const std::string& line : testing::Lines(ReadRaw("trace"))) {
    std::smatch match;
    if (fd.empty() && std::regex_search(line, match, kAppend)) fd = match[1];
    if (line.find("close(") == std::string::npos) continue;
    ++closes;
    if (!fd.empty() && line.find("close(" + fd + ")") != std::string::npos) {
      append_close = closes;
      break;
    }
  }
  ASSERT_GT(append_close, 0) << "no append to zuvok.dat was closed";
  result = run("inject=close:error=EIO:when=" + std::to_string(append_close));
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  EXPECT_EQ(result.err, "zuvok: zuvok.dat: Input/output error\n");
  EXPECT_EQ(ReadRaw("dicdt.dat"), "ahoj:1\n");
}

}  // namespace
}  // namespace zuvok
