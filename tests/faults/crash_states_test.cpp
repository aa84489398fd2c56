// The states that a crash in the middle of a store can leave, made from the
// program's own system calls: the process is killed by strace at the entry
// of each write and sync of one store, and what a power cut could add to
// that (a part of an append, cut at each page boundary and inside a write)
// is made from the files then. On each state the next line must leave both
// files well formed, and the line that was being stored whole or absent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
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

struct Files {
  std::string knowledge, dictionary, lock;
  bool operator<(const Files& other) const {
    return std::tie(knowledge, dictionary, lock) < std::tie(other.knowledge, other.dictionary, other.lock);
  }
};

void Put(const Files& files) {
  WriteRaw("zuvok.dat", files.knowledge);
  WriteRaw("dicdt.dat", files.dictionary);
  WriteRaw("zaloz.dat", files.lock);
  ::chmod("zaloz.dat", 0600);
}

Files Take() { return {ReadRaw("zuvok.dat"), ReadRaw("dicdt.dat"), ReadRaw("zaloz.dat")}; }

// Well formed: every line whole, every dictionary word with exactly one key
// line.
::testing::AssertionResult WellFormed(const Files& files) {
  if (auto whole = testing::WholeLines(files.knowledge); !whole) return whole;
  if (auto whole = testing::WholeLines(files.dictionary); !whole) return whole;
  if (auto blocks = testing::EveryEntryHasItsBlock(files.dictionary, files.knowledge); !blocks) return blocks;
  std::map<std::string, int> keys;
  for (const std::string& line : testing::Lines(files.knowledge)) {
    if (line.size() > 2 && line[0] == '*' && line.back() == ':') ++keys[line];
  }
  for (const auto& [key, count] : keys) {
    if (count > 1)
      return ::testing::AssertionFailure() << key << " is the key line of " << count << " blocks";
  }
  return ::testing::AssertionSuccess();
}

// A crash state: the process killed by strace at the entry of the when-th
// call of one kind, and then, where cut is given, the file that a power cut
// could keep a part of cut to that size.
struct Crash {
  const char* call;
  int when;
  const char* file = nullptr;
  size_t cut = 0;
};

// Makes the state in the working directory, from before, as a store of
// line leaves it; returns what the kill left.
Files Make(const std::string& strace, const Files& before, const std::string& line, const Crash& crash) {
  Put(before);
  ProgramRun run(".", NoLeakCheck,
                 {strace, "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + crash.call, "-e",
                  std::string("inject=") + crash.call + ":signal=SIGKILL:when=" + std::to_string(crash.when),
                  testing::ZuvokBinary()});
  run.Write("Jano\n" + line + "\nq\n");
  run.Finish(20000);
  const Files killed = Take();
  // In place, so that the files keep the inodes that a record names.
  if (crash.file) {
    EXPECT_EQ(::truncate(crash.file, static_cast<off_t>(crash.cut)), 0);
  }
  return killed;
}

// The crash states of a store of line over before: the process killed at
// the entry of each write and sync it makes; and, while the record of the
// store is there, the append in flight (to the last file that grew: the
// dictionary after the knowledge file, every earlier one was synced) cut
// at each page boundary inside it and inside its first page.
std::vector<Crash> CrashStates(const std::string& strace, const Files& before, const std::string& line,
                               bool knowledge_appended) {
  std::vector<Crash> states;
  for (const char* call : {"writev", "fdatasync", "ftruncate", "renameat2", "linkat", "openat"}) {
    // The program's libraries are opened first.
    for (int when = 1; when <= (std::string_view(call) == "openat" ? 40 : 12); ++when) {
      ScratchDir dir;
      const Files killed = Make(strace, before, line, {call, when});
      states.push_back({call, when});
      if (killed.lock.empty()) continue;
      const bool dictionary_grew = killed.dictionary.size() > before.dictionary.size();
      if (!dictionary_grew && !knowledge_appended)
        continue;  // a copy is synced whole before its name is given
      const char* file = dictionary_grew ? "dicdt.dat" : "zuvok.dat";
      const std::string& old = dictionary_grew ? before.dictionary : before.knowledge;
      const std::string& now = dictionary_grew ? killed.dictionary : killed.knowledge;
      if (now.size() <= old.size() || now.compare(0, old.size(), old) != 0) continue;
      states.push_back({call, when, file, old.size() + (now.size() - old.size()) / 2});
      for (size_t page = (old.size() / 4096 + 1) * 4096; page < now.size(); page += 4096) {
        states.push_back({call, when, file, page});
      }
    }
  }
  return states;
}

TEST(CrashStates, TheNextLineFindsEveryStoreWholeOrAbsent) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": no crash state can be made";
  std::string knowledge = "*ahoj:\n-ahoj svet\n";
  for (int i = 0; knowledge.size() < 44990; ++i) knowledge += "*v" + std::to_string(i) + ":\n-vypln\n";
  knowledge.resize(44990);
  knowledge.back() = '\n';
  knowledge += std::string(9, 'x') + "\n";  // 45,000 bytes
  std::string dictionary = "ahoj:1\n";
  struct Case {
    const char* label;
    std::string line;  // stored over the files, and cut
    std::vector<std::string> new_words;
    bool appends;  // the knowledge file is appended to, not rewritten
  };
  const Case cases[] = {
      // 77 bytes of blocks, across the page boundary at 45,056.
      {"an append of new words", "slovoprve slovodruhe", {"slovoprve", "slovodruhe"}, true},
      {"a rewrite with new words", "ahoj slovotretie", {"slovotretie"}, false},
      // Both files emptied, never one beside the other full.
      {"the erase", "rewrite\nano", {}, false},
  };
  size_t tried = 0;
  for (const Case& c : cases) {
    const Files before = {knowledge, dictionary, ""};
    for (const Crash& crash : CrashStates(strace, before, c.line, c.appends)) {
      ScratchDir dir;
      Make(strace, before, c.line, crash);
      const Files state = Take();
      const std::string label =
          std::string(c.label) + ", killed at " + crash.call + " " + std::to_string(crash.when) +
          (crash.file ? ", " + std::string(crash.file) + " cut at " + std::to_string(crash.cut) : "");
      ProgramResult result = testing::RunZuvok("Jano\nahoj dalsi\nq\n");
      ASSERT_TRUE(result.exited && result.exit_status == 0) << label << ": " << result.err;
      const Files after = Take();
      EXPECT_TRUE(WellFormed(after)) << label << ", record:\n" << state.lock;
      EXPECT_EQ(after.lock, "") << label;
      // Whole or absent in both files: each new word's entry and key line,
      // for all of the line's new words or for none.
      size_t stored = 0, blocks = 0;
      for (const std::string& word : c.new_words) {
        stored += after.dictionary.find("\n" + word + ":1\n") != std::string::npos;
        blocks += after.knowledge.find("\n*" + word + ":\n") != std::string::npos;
      }
      EXPECT_TRUE((stored == 0 || stored == c.new_words.size()) && blocks == stored)
          << label << ": " << stored << " entries and " << blocks << " key lines of the line's "
          << c.new_words.size() << " new words";
      EXPECT_NE(after.knowledge.find("-ahoj dalsi\n"), std::string::npos) << label;
      ++tried;
    }
  }
  std::cout << tried << " crash states tried\n";
}

}  // namespace
}  // namespace zuvok
