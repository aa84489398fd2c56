// Other programs that change the knowledge file while a line is stored: an
// editor that saves it (a new file put in its place), and a program that
// cuts it short. Zuvok never puts its copy of an older file over a save,
// never stores a third version, and tells every line that it did not store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::Count;
using testing::Lines;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WholeLines;
using testing::WriteRaw;

const std::string kReplaced =
    "zuvok: zuvok.dat: replaced by another program while it was rewritten; the line is not stored\n";
const std::string kChanged =
    "zuvok: zuvok.dat: changed by another program while it was read; the line is not stored\n";

std::string ReadAll(int fd) {
  std::string text;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  return text;
}

ino_t InodeOf(const std::string& path) {
  struct stat status = {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The numbers of the lines "ahoj N" that text holds as answers.
std::set<int> StoredLines(const std::string& text) {
  std::set<int> numbers;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with("-ahoj ") && line != "-ahoj svet") numbers.insert(std::stoi(line.substr(6)));
  }
  return numbers;
}

// Zuvok's copies left behind under their unique names.
int CopiesLeft(const std::string& directory) {
  int copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    copies += entry.path().filename().string().starts_with("zuvok.dat.zaloz-");
  }
  return copies;
}

// An editor saves the knowledge file again and again (its text with a
// marker block more, written to a new file that then takes the name) while
// a conversation stores 200 answered lines. Every save's marker is in the
// final file: no save was replaced by Zuvok's copy of an older file. And
// every typed line was stored or told: stored + told == typed. The editor
// puts its file in place with an exchange, which replaces the file as a
// rename does and leaves the replaced file in the editor's hands: a line
// that the editor's save dropped was stored all the same.
TEST(OtherPrograms, AnEditorSavesWhileLinesAreStored) {
  constexpr int kLines = 200, kSaves = 200;
  ScratchDir dir;
  testing::Tmpfs disk(dir.path() + "/disk", "256m");
  const std::string here = dir.path() + "/disk";
  WriteRaw("disk/zuvok.dat", testing::BigKnowledge(1 << 20));
  // The numbers are ignored words: each line is stored under ahoj only.
  std::string dictionary = "ahoj:1\n", script = "Jano\n";
  for (int i = 0; i < kLines; ++i) {
    dictionary += std::to_string(100 + i) + ":4\n";
    script += "ahoj " + std::to_string(100 + i) + "\n";
  }
  WriteRaw("disk/dicdt.dat", dictionary);
  WriteRaw("disk/zaloz.dat", "");
  WriteRaw("script.txt", script + "q\n");
  std::set<int> dropped_by_editor;
  std::atomic<bool> conversation_over = false;
  ProgramRun run(here, testing::InputFrom(dir.path() + "/script.txt"));
  std::thread editor([&] {
    std::mt19937 random(19);
    const std::string knowledge = here + "/zuvok.dat", saved = here + "/zuvok.dat.editor";
    ino_t own = 0;
    for (int save = 0; save < kSaves; ++save) {
      // A save soon after a line that Zuvok stored, when the next line is
      // likely being copied; or after a while.
      for (int wait = 0; wait < 200 && InodeOf(knowledge) == own && !conversation_over; ++wait) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      int fd = ::open(knowledge.c_str(), O_RDONLY);
      struct stat read_status = {};
      ::fstat(fd, &read_status);
      const std::string text = ReadAll(fd);
      ::close(fd);
      WriteRaw(saved, text + "*znacka" + std::to_string(save) + ":\n-znacka " + std::to_string(save) + "\n");
      own = InodeOf(saved);
      ASSERT_EQ(::renameat2(AT_FDCWD, saved.c_str(), AT_FDCWD, knowledge.c_str(), RENAME_EXCHANGE), 0);
      if (InodeOf(saved) != read_status.st_ino) {
        // The save replaced a file that Zuvok put there after the read.
        const std::set<int> before = StoredLines(text);
        for (int number : StoredLines(ReadRaw(saved))) {
          if (!before.contains(number)) dropped_by_editor.insert(number);
        }
      }
      ::unlink(saved.c_str());
    }
  });
  ProgramResult result = run.Finish(120000);
  conversation_over = true;
  editor.join();
  ASSERT_TRUE(result.exited && result.exit_status == 0) << "signal " << result.signal;
  const std::string final_text = ReadRaw("disk/zuvok.dat");
  ASSERT_TRUE(WholeLines(final_text));
  for (int save = 0; save < kSaves; ++save) {
    EXPECT_EQ(Count(final_text, "\n*znacka" + std::to_string(save) + ":\n"), 1u)
        << "save " << save << " lost";
  }
  std::set<int> stored = StoredLines(final_text);
  for (int number : stored) {
    EXPECT_EQ(Count(final_text, "\n-ahoj " + std::to_string(number) + "\n"), 1u) << number;
  }
  const size_t in_file = stored.size();
  stored.insert(dropped_by_editor.begin(), dropped_by_editor.end());
  const size_t replaced = Count(result.err, kReplaced), changed = Count(result.err, kChanged);
  EXPECT_EQ(result.err.size(), replaced * kReplaced.size() + changed * kChanged.size()) << result.err;
  EXPECT_EQ(stored.size() + replaced + changed, static_cast<size_t>(kLines))
      << in_file << " lines in the file, " << dropped_by_editor.size() << " dropped by the editor's saves, "
      << replaced << " told as replaced, " << changed << " told as changed";
  EXPECT_EQ(CopiesLeft(here), 0);
  EXPECT_EQ(testing::FileSize("disk/zaloz.dat"), 0);
  std::cout << kSaves << " saves, none lost; of " << kLines << " lines " << in_file << " in the file, "
            << dropped_by_editor.size() << " dropped by a later save, " << replaced << " told as replaced, "
            << changed << " told as changed\n";
}

// Another program cuts the knowledge file to half its size while an
// answered line is being stored (after its reply, during the copy or
// after it). What remains is the file cut short, or the line stored on top
// of the old file and then cut: never a copy of a part of the file read as
// if whole. A line not stored is told, naming the knowledge file.
TEST(OtherPrograms, AFileCutShortWhileItIsCopied) {
  ScratchDir dir;
  testing::Tmpfs disk(dir.path() + "/disk", "1g");
  const std::string here = dir.path() + "/disk";
  const std::string old = testing::BigKnowledge(testing::BigFileSize(disk.mounted()));
  const size_t half = old.size() / 2;
  const std::string_view old_view = old;
  const std::string_view added = "*ahoj:\n-ahoj ty\n";
  // text is base with the line stored on top of it, cut to size bytes.
  auto stored_on = [&](std::string_view text, std::string_view base, size_t size) {
    return text.size() == size && text.starts_with(added) &&
           text.substr(added.size()) == base.substr(7, size - added.size());
  };
  std::map<std::string, int> outcomes;
  for (int delay_ms : {0, 30, 80, 150, 400}) {
    WriteRaw("disk/zuvok.dat", old);
    WriteRaw("disk/dicdt.dat", "ahoj:1\n");
    WriteRaw("disk/zaloz.dat", "");
    ProgramRun run(here);
    run.Write("Jano\nahoj ty\n");
    // The reply, the first line end of the output, is printed before the
    // line is stored.
    ASSERT_TRUE(run.WaitForOutputHolding("\n", 30000)) << run.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ASSERT_EQ(::truncate("disk/zuvok.dat", static_cast<off_t>(half)), 0);
    run.Write("q\n");
    ProgramResult result = run.Finish(60000);
    const std::string label = "cut " + std::to_string(delay_ms) + " ms after the reply";
    ASSERT_TRUE(result.exited && result.exit_status == 0) << label;
    const std::string now = ReadRaw("disk/zuvok.dat");
    std::string outcome;
    if (now.size() == half && old_view.starts_with(now)) {
      outcome = "not stored, the file cut";
    } else if (stored_on(now, old_view, half)) {
      outcome = "stored, then cut";
    } else if (stored_on(now, old_view, old.size() + 9)) {
      outcome = "stored, the cut on the old file";
    } else if (stored_on(now, old_view.substr(0, half), half + 9)) {
      outcome = "stored on the cut file";
    }
    ASSERT_FALSE(outcome.empty()) << label << ": a third version of " << now.size() << " bytes (the old file "
                                  << old.size() << ", cut to " << half << ")";
    ++outcomes[outcome];
    if (outcome.starts_with("not stored")) {
      EXPECT_EQ(result.err, kChanged) << label;
    } else {
      EXPECT_EQ(result.err, "") << label;
    }
    EXPECT_EQ(CopiesLeft(here), 0) << label;
    EXPECT_EQ(testing::FileSize("disk/zaloz.dat"), 0) << label;
  }
  for (const auto& [outcome, count] : outcomes) std::cout << count << " x " << outcome << "\n";
}

}  // namespace
}  // namespace zuvok
