// The order in which the program makes its files durable, as the kernel
// sees it: the system calls of the built program under strace. A copy is
// synced before it gets a name and replaces the knowledge file, the
// directory after that; an append to the knowledge file is synced before
// the dictionary names its words, and the dictionary before the lock goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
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

// Data files of two answerable words, ahoj and pes, each with 20 blocks.
void WriteTwoWords() {
  std::string knowledge;
  for (int i = 0; i < 20; ++i) knowledge += "*ahoj:\n-ahoj svet\n*pes:\n-pes steka\n";
  WriteRaw("zuvok.dat", knowledge);
  WriteRaw("dicdt.dat", "ahoj:1\npes:1\n");
  WriteRaw("zaloz.dat", "");
}

// One traced call on a file, named by what the file is: "zuvok.dat",
// "dicdt.dat", "zaloz.dat", "copy" (the unnamed file) or "directory".
struct Call {
  std::string what;  // write, sync, link, exchange, rename, truncate, lock, unlock
  std::string file;
};

// The calls of the traced program, in order, on the files it opened. Other
// descriptors (the console) and failed calls are left out.
std::vector<Call> ParseTrace(const std::string& trace) {
  static const std::regex kLine(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+))");
  static const std::regex kQuoted("\"([^\"]*)\"");
  std::map<int, std::string> files;
  int lock_fd = -1;  // the descriptor that holds the lock
  std::vector<Call> calls;
  for (const std::string& line : testing::Lines(trace)) {
    std::smatch match;
    if (!std::regex_search(line, match, kLine)) continue;
    const std::string name = match[1], args = match[2];
    const long result = std::stol(match[3]);
    if (result < 0) continue;
    const int fd = std::atoi(args.c_str());  // the first argument, where it is a descriptor
    auto file_of = [&](int descriptor) {
      auto it = files.find(descriptor);
      return it == files.end() ? std::string() : it->second;
    };
    if (name == "openat" || name == "open") {
      std::smatch path;
      if (!std::regex_search(args, path, kQuoted)) continue;
      std::string file = path[1];
      if (args.find("O_TMPFILE") != std::string::npos) {
        file = "copy";
      } else if (args.find("O_DIRECTORY") != std::string::npos) {
        file = "directory";
      }
      files[static_cast<int>(result)] = file;
      if (args.find("O_TRUNC") != std::string::npos) calls.push_back({"truncate", file});
    } else if (name == "close") {
      if (fd == lock_fd) {
        calls.push_back({"unlock", "zaloz.dat"});
        lock_fd = -1;
      }
      files.erase(fd);
    } else if (name == "write" || name == "writev" || name == "ftruncate") {
      if (!file_of(fd).empty()) calls.push_back({name == "ftruncate" ? "truncate" : "write", file_of(fd)});
    } else if (name == "copy_file_range") {
      // copy_file_range(in, offset, out, ...): the output is the third.
      std::smatch out;
      static const std::regex kThird(R"(^\d+, [^,]*, (\d+),)");
      if (std::regex_search(args, out, kThird)) calls.push_back({"write", file_of(std::stoi(out[1]))});
    } else if (name == "fdatasync" || name == "fsync") {
      if (!file_of(fd).empty()) calls.push_back({"sync", file_of(fd)});
    } else if (name == "flock") {
      if (file_of(fd) == "zaloz.dat" && args.find("LOCK_EX") != std::string::npos) {
        calls.push_back({"lock", "zaloz.dat"});
        lock_fd = fd;
      }
    } else if (name == "linkat") {
      static const std::regex kProcFd(R"(/proc/self/fd/(\d+))");
      std::smatch from;
      if (std::regex_search(args, from, kProcFd)) calls.push_back({"link", file_of(std::stoi(from[1]))});
    } else if (name == "renameat2" || name == "rename" || name == "renameat") {
      bool exchange = args.find("RENAME_EXCHANGE") != std::string::npos;
      calls.push_back({exchange ? "exchange" : "rename", "zuvok.dat"});
    }
  }
  return calls;
}

std::string Show(const std::vector<Call>& calls) {
  std::string shown;
  for (const Call& call : calls) shown += "  " + call.what + " " + call.file + "\n";
  return shown;
}

// The index of the first call matching after from, or -1.
int Find(const std::vector<Call>& calls, const std::string& what, const std::string& file, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(calls.size()); ++i) {
    if (calls[i].what == what && (file.empty() || calls[i].file == file)) return i;
  }
  return -1;
}

int FindLast(const std::vector<Call>& calls, const std::string& what, const std::string& file, int before) {
  for (int i = std::min<int>(before, static_cast<int>(calls.size())) - 1; i >= 0; --i) {
    if (calls[i].what == what && calls[i].file == file) return i;
  }
  return -1;
}

// Each rewrite: the copy written, synced, linked, exchanged with the
// knowledge file, the directory synced, all under the lock. Returns the
// index of the last directory sync.
::testing::AssertionResult RewritesInOrder(const std::vector<Call>& calls, int& end) {
  int rewrites = 0;
  for (int exchange = Find(calls, "exchange", ""); exchange >= 0;
       exchange = Find(calls, "exchange", "", exchange + 1), ++rewrites) {
    const int link = FindLast(calls, "link", "copy", exchange);
    const int sync = FindLast(calls, "sync", "copy", link);
    const int last_write = FindLast(calls, "write", "copy", exchange);
    const int lock = FindLast(calls, "lock", "zaloz.dat", exchange);
    const int directory = Find(calls, "sync", "directory", exchange);
    const int unlock = Find(calls, "unlock", "zaloz.dat", exchange);
    if (link < 0)
      return ::testing::AssertionFailure() << "exchange " << exchange << " of a copy never linked";
    if (sync < 0 || sync < last_write)
      return ::testing::AssertionFailure()
             << "the copy is not synced after its last write and before its link";
    if (directory < 0 || (unlock >= 0 && directory > unlock))
      return ::testing::AssertionFailure() << "no sync of the directory after the exchange, under the lock";
    if (lock < 0 || lock > last_write) return ::testing::AssertionFailure() << "the copy is written unlocked";
    end = directory;
  }
  if (rewrites == 0) return ::testing::AssertionFailure() << "no exchange";
  return ::testing::AssertionSuccess();
}

// The appends of file after from: each synced after its last write, before
// the next file's first write and before the lock goes. Returns the index
// of the sync.
::testing::AssertionResult AppendSynced(const std::vector<Call>& calls, const std::string& file, int from,
                                        int before, int& sync) {
  const int first = Find(calls, "write", file, from);
  if (first < 0) return ::testing::AssertionFailure() << "no write to " << file;
  const int last = FindLast(calls, "write", file, before < 0 ? static_cast<int>(calls.size()) : before);
  sync = Find(calls, "sync", file, last);
  if (sync < 0 || (before >= 0 && sync > before))
    return ::testing::AssertionFailure()
           << file << " is not synced after its last write and before "
           << (before >= 0 ? calls[before].what + " " + calls[before].file : "");
  return ::testing::AssertionSuccess();
}

TEST(DurableOrder, SyncsComeBeforeWhatDependsOnThem) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the order of the syncs is not seen";
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string input;
    bool rewrites;            // the knowledge file is replaced
    bool knowledge_appended;  // or appended to
    bool new_words;           // the dictionary is appended to
    bool empties = false;     // the data files are emptied
  };
  const Case cases[] = {
      {"an answered line", {}, "Jano\nahoj ty\nq\n", true, false, false},
      {"a line of new words only", {}, "Jano\nnove slova tu\nq\n", false, true, true},
      {"an answered line with a new word", {}, "Jano\nahoj novy\nq\n", true, false, true},
      {"--learn", {"--learn", "text.txt"}, "", true, false, true},
      {"--forget", {"--forget", "ahoj svet"}, "", true, false, false},
      {"rewrite", {}, "Jano\nrewrite\nano\nq\n", false, false, false, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", "*ahoj:\n-ahoj svet\n*pes:\n-pes steka\n");
    WriteRaw("dicdt.dat", "ahoj:1\npes:1\n");
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    WriteRaw("text.txt", "ahoj z textu\npes a nove slovo\n");
    std::vector<std::string> argv = {strace,
                                     "-f",
                                     "-qq",
                                     "-s",
                                     "0",
                                     "-o",
                                     dir.path() + "/trace",
                                     "-e",
                                     "trace=fdatasync,fsync,renameat2,rename,renameat,linkat,write,writev,"
                                     "openat,open,ftruncate,close,flock,copy_file_range",
                                     testing::ZuvokBinary()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun run(dir.path(), NoLeakCheck, argv);
    run.Write(c.input);
    ProgramResult result = run.Finish(60000);
    ASSERT_TRUE(result.exited) << c.label;
    ASSERT_EQ(result.err, "") << c.label;
    const std::vector<Call> calls = ParseTrace(ReadRaw("trace"));
    const std::string shown = std::string(c.label) + ", the calls:\n" + Show(calls);
    int end = -1;
    if (c.rewrites) {
      EXPECT_TRUE(RewritesInOrder(calls, end)) << shown;
    } else {
      EXPECT_EQ(Find(calls, "exchange", ""), -1) << shown;
      EXPECT_EQ(Find(calls, "rename", ""), -1) << shown;
    }
    const int unlock = Find(calls, "unlock", "zaloz.dat", std::max(end, 0));
    if (c.knowledge_appended) {
      const int dictionary = c.new_words ? Find(calls, "write", "dicdt.dat") : unlock;
      EXPECT_TRUE(AppendSynced(calls, "zuvok.dat", 0, dictionary, end)) << shown;
    }
    if (c.new_words) {
      // The dictionary names the new words only once their blocks are
      // durable, and is durable itself before another Zuvok may read it.
      int sync = -1;
      EXPECT_GT(Find(calls, "write", "dicdt.dat"), end) << shown;
      EXPECT_TRUE(
          AppendSynced(calls, "dicdt.dat", std::max(end, 0), Find(calls, "unlock", "zaloz.dat", end), sync))
          << shown;
    } else {
      EXPECT_EQ(Find(calls, "write", "dicdt.dat"), -1) << shown;
    }
    if (c.empties) {
      // Emptied files stay empty after a crash, and made ones stay made.
      for (const char* file : {"zuvok.dat", "dicdt.dat"}) {
        const int emptied = Find(calls, "truncate", file);
        const int sync = Find(calls, "sync", file, emptied);
        EXPECT_TRUE(emptied >= 0 && sync >= 0 && sync < unlock)
            << file << " not synced once emptied: " << shown;
      }
      const int directory = Find(calls, "sync", "directory", Find(calls, "truncate", "zuvok.dat"));
      EXPECT_TRUE(directory >= 0 && directory < unlock) << shown;
    }
    if (c.new_words || c.empties) {
      // What a crash could leave half (an append, the exchange of a copy
      // whose words follow, an emptying) is recorded in the lock file, and
      // the record synced, before it begins; the record is ended, synced,
      // before the lock goes.
      int first_change = static_cast<int>(calls.size());
      for (const auto& [what, file] :
           std::vector<std::pair<std::string, std::string>>{{"write", "zuvok.dat"},
                                                            {"write", "dicdt.dat"},
                                                            {"exchange", ""},
                                                            {"rename", ""},
                                                            {"truncate", "zuvok.dat"},
                                                            {"truncate", "dicdt.dat"}}) {
        const int at = Find(calls, what, file);
        if (at >= 0) first_change = std::min(first_change, at);
      }
      const int record = Find(calls, "write", "zaloz.dat");
      const int recorded = Find(calls, "sync", "zaloz.dat", record);
      EXPECT_TRUE(record >= 0 && recorded > record && recorded < first_change) << "the record: " << shown;
      const int ended = Find(calls, "truncate", "zaloz.dat", first_change);
      const int ended_synced = Find(calls, "sync", "zaloz.dat", ended);
      const int released = Find(calls, "unlock", "zaloz.dat", first_change);
      EXPECT_TRUE(ended >= 0 && ended_synced > ended && ended_synced < released)
          << "the record's end: " << shown;
    }
    EXPECT_EQ(ReadRaw("zaloz.dat"), "") << c.label;
  }
}

// Where the dialogue stands among the syncs: a typed line's replies come
// before its copy is synced (they need only the lines the index points
// to), the prompt after the rename is durable; the lines of a batch, all
// waiting already, say nothing (replies or prompts) before the batch is
// durable.
TEST(DurableOrder, RepliesBeforeTheSyncPromptsAfter) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the order of the syncs is not seen";
  struct Case {
    const char* label;
    std::string input;
    bool batch;
  };
  const Case cases[] = {
      {"a line alone", "Jano\nahoj ty\nq\n", false},
      {"a batch of three", "Jano\nahoj ty\npes tu\nahoj pes\nq\n", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteTwoWords();
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    ProgramRun run(dir.path(), NoLeakCheck,
                   {strace, "-f", "-qq", "-s", "64", "-o", dir.path() + "/trace", "-e",
                    "trace=fdatasync,fsync,renameat2,write,writev", testing::ZuvokBinary()});
    run.Write(c.input);
    ProgramResult result = run.Finish(60000);
    ASSERT_TRUE(result.exited) << c.label;
    // In trace order: "reply" (a labelled line on standard output),
    // "prompt" (after the greeting's), "sync" and "exchange".
    std::vector<std::string> events;
    bool greeted = false;
    for (const std::string& line : testing::Lines(ReadRaw("trace"))) {
      if (line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos) {
        events.push_back("sync");
      } else if (line.find("RENAME_EXCHANGE") != std::string::npos) {
        events.push_back("exchange");
      } else if (line.find("write(1,") != std::string::npos || line.find("writev(1,") != std::string::npos) {
        if (line.find("Jano >") != std::string::npos) {
          if (greeted) events.push_back("prompt");
          greeted = true;
        } else if (line.find(" >") != std::string::npos) {
          events.push_back("reply");
        }
      }
    }
    std::string shown;
    for (const std::string& event : events) shown += " " + event;
    auto first = [&](const std::string& what) {
      return std::find(events.begin(), events.end(), what) - events.begin();
    };
    auto last = [&](const std::string& what) {
      return std::find(events.rbegin(), events.rend(), what).base() - events.begin() - 1;
    };
    ASSERT_LT(first("exchange"), static_cast<ptrdiff_t>(events.size())) << c.label << ":" << shown;
    ASSERT_LT(first("reply"), static_cast<ptrdiff_t>(events.size())) << c.label << ":" << shown;
    // Each prompt comes once the rewrite before it is durable: the k-th
    // after the k-th exchange and a sync (of the directory) after that.
    int exchanges = 0, synced = 0, prompts = 0;
    for (const std::string& event : events) {
      if (event == "exchange") ++exchanges;
      if (event == "sync" && exchanges > synced) synced = exchanges;
      if (event == "prompt") {
        ++prompts;
        EXPECT_GE(synced, prompts) << c.label << ", prompt " << prompts << ":" << shown;
      }
    }
    if (c.batch) {
      // The three lines, waiting together, are one batch (the indexes built
      // for it first), of one rewrite, that says nothing before it is
      // stored.
      EXPECT_EQ(exchanges, 1) << c.label << ":" << shown;
      EXPECT_GT(first("reply"), last("exchange")) << c.label << ":" << shown;
    } else {
      EXPECT_LT(first("reply"), first("sync")) << c.label << ":" << shown;
    }
  }
}

// Lines that arrive while the lines waiting before them are gathered into a
// batch join it: here the program is held (strace delays the return of its
// first prompt's write) while the rest of the script comes, after its
// first read took the lines before. One rewrite stores all four, and the
// prompts come after it.
TEST(DurableOrder, LinesArrivingWhileABatchIsGatheredJoinIt) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the program cannot be held";
  ScratchDir dir;
  WriteTwoWords();
  ProgramRun run(dir.path(), NoLeakCheck,
                 {strace, "-f", "-qq", "-o", dir.path() + "/trace", "-e", "trace=renameat2,writev,read", "-e",
                  "inject=writev:delay_exit=700000:when=2", testing::ZuvokBinary()});
  run.Write("Jano\nahoj ty\npes tu\n");
  ASSERT_TRUE(run.WaitForOutputHolding("Jano >"));  // held now, the first lines read
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.Write("ahoj pes\npes ahoj\nq\n");
  ProgramResult result = run.Finish(60000);
  ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
  int exchanges = 0, input_reads = 0;
  for (const std::string& line : testing::Lines(ReadRaw("trace"))) {
    exchanges += line.find("\"zuvok.dat\", RENAME_EXCHANGE") != std::string::npos;
    input_reads += line.find(" read(0, ") != std::string::npos;
  }
  EXPECT_EQ(input_reads, 2) << ReadRaw("trace");
  EXPECT_EQ(exchanges, 1) << ReadRaw("trace");
  EXPECT_EQ(testing::Count(result.out, "Jano >"), 5u) << result.out;
  EXPECT_EQ(result.err, "");
}

// Another program that writes the knowledge file in place (">>", an editor
// that keeps the file's inode, chmod) while a line's copy is synced: the
// sync of a large copy gives it the time, stretched here by strace. Its
// change stays, and the line is told as not stored.
TEST(SlowSync, AChangeInPlaceDuringTheCopysSyncIsKept) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why << ": the sync cannot be stretched";
  struct Case {
    const char* label;
    std::function<void()> change;
    std::function<void(const std::string&)> check;
  };
  const std::string knowledge = "*ahoj:\n-ahoj svet\n";
  const Case cases[] = {
      {"an append",
       [] {
         int fd = ::open("zuvok.dat", O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         const std::string edit = "*edited:\n-by hand\n";
         ASSERT_EQ(::write(fd, edit.data(), edit.size()), static_cast<ssize_t>(edit.size()));
         ::close(fd);
       },
       [&](const std::string& now) { EXPECT_EQ(now, knowledge + "*edited:\n-by hand\n"); }},
      {"a chmod", [] { ASSERT_EQ(::chmod("zuvok.dat", 0604), 0); },
       [&](const std::string& now) {
         EXPECT_EQ(now, knowledge);
         struct stat status = {};
         ::stat("zuvok.dat", &status);
         EXPECT_EQ(status.st_mode & 07777, 0604u);
       }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteRaw("zuvok.dat", knowledge);
    ::chmod("zuvok.dat", 0644);
    WriteRaw("dicdt.dat", "ahoj:1\n");
    WriteRaw("zaloz.dat", "");
    ::chmod("zaloz.dat", 0600);  // as the program leaves it
    ProgramRun run(dir.path(), NoLeakCheck,
                   {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                    "inject=fdatasync:delay_enter=1500000:when=1", testing::ZuvokBinary()});
    run.Write("Jano\nahoj tu\nq\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // within the stretched sync
    c.change();
    ProgramResult result = run.Finish();
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label;
    EXPECT_EQ(result.err,
              "zuvok: zuvok.dat: changed by another program while it was read; the line is not stored\n")
        << c.label;
    c.check(ReadRaw("zuvok.dat"));
  }
}

}  // namespace
}  // namespace zuvok
