// A disk that fills up, or a file-size limit, while a line is stored: the
// files still end in whole lines, a word that the dictionary names always
// has its block, and when the room runs out at the dictionary the line is
// refused whole rather than stored without its words.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "faults/fault_support.h"
#include "support/program.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::EveryEntryHasItsBlock;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ScratchDir;
using testing::WholeLines;
using testing::WriteRaw;

constexpr size_t kPage = 4096;

// text made exactly size bytes long with lines of the knowledge file
// (answers) or of the dictionary (ignored words), the last one cut to fit.
std::string KnowledgeOf(size_t size) {
  std::string text = "*ahoj:\n";
  while (text.size() + 22 <= size) text += "-ahoj svet\n";
  return text + "-" + std::string(size - text.size() - 2, 'x') + "\n";
}
std::string DictionaryOf(size_t size) {
  std::string text = "ahoj:1\n";
  while (text.size() + 16 <= size) text += "vypln:4\n";
  return text + std::string(size - text.size() - 3, 'v') + ":4\n";
}

unsigned long FreePagesOf(const std::string& directory) {
  struct statvfs space = {};
  ::statvfs(directory.c_str(), &space);
  return space.f_bavail * space.f_frsize / kPage;
}

// What a line left in the files, checked as every failure must leave them.
// Returns whether the line was stored only in part: the knowledge file
// changed and the dictionary did not get the line's words.
::testing::AssertionResult LeftWhole(const std::string& old_knowledge, const std::string& old_dictionary,
                                     const std::string& knowledge, const std::string& dictionary,
                                     bool& half_stored) {
  if (auto whole = WholeLines(knowledge); !whole) return whole << " (the knowledge file)";
  if (auto whole = WholeLines(dictionary); !whole) return whole << " (the dictionary)";
  if (!dictionary.starts_with(old_dictionary)) return ::testing::AssertionFailure() << "an entry lost";
  if (auto blocks = EveryEntryHasItsBlock(dictionary.substr(old_dictionary.size()), knowledge); !blocks)
    return blocks;
  half_stored = knowledge != old_knowledge && dictionary == old_dictionary;
  return ::testing::AssertionSuccess();
}

// The last room on a tmpfs goes to the knowledge file's append or rewrite,
// and the dictionary's entries find none: the whole line is refused, and
// said so. (Were the knowledge file stored first, its new words would get a
// second block at their next use.) For the rewrite a backup link keeps the
// old file's pages, as a backup would.
TEST(FullDisk, AtTheDictionaryTheLineIsRefusedWhole) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to mount a small tmpfs that fills up";
  struct Case {
    const char* label;
    std::string knowledge;
    const char* line;
    bool backup;     // a second name keeps the old knowledge file
    int free_pages;  // left when the line is typed
  };
  const Case cases[] = {
      {"new words only: the append fits", KnowledgeOf(1000), "nove slova", false, 0},
      {"an answered line with a new word: the rewrite fits", KnowledgeOf(40000), "ahoj novy", true, 10},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    testing::Tmpfs disk(dir.path() + "/disk", "1m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here";
    const std::string old_dictionary = DictionaryOf(kPage);  // its last page full
    WriteRaw("disk/zuvok.dat", c.knowledge);
    WriteRaw("disk/dicdt.dat", old_dictionary);
    WriteRaw("disk/zaloz.dat", "");
    if (c.backup) {
      ASSERT_EQ(::link("disk/zuvok.dat", "disk/zaloha.dat"), 0);
    }
    testing::FillFileSystem("disk");
    testing::FreePages("disk", c.free_pages);
    ASSERT_EQ(FreePagesOf("disk"), static_cast<unsigned long>(c.free_pages)) << c.label;
    ProgramRun run(dir.path() + "/disk");
    run.Write("Jano\n" + std::string(c.line) + "\nq\n");
    ProgramResult result = run.Finish(20000);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label;
    const std::string knowledge = ReadRaw("disk/zuvok.dat"), dictionary = ReadRaw("disk/dicdt.dat");
    bool half_stored = false;
    EXPECT_TRUE(LeftWhole(c.knowledge, old_dictionary, knowledge, dictionary, half_stored)) << c.label;
    EXPECT_FALSE(half_stored) << c.label
                              << ": the knowledge file took the line, the dictionary not its words ("
                              << result.err << ")";
    EXPECT_TRUE(knowledge == c.knowledge)
        << c.label << ": " << knowledge.size() << " bytes, were " << c.knowledge.size();
    EXPECT_TRUE(dictionary == old_dictionary) << c.label;
    EXPECT_NE(result.err.find(": No space left on device\n"), std::string::npos)
        << c.label << ": " << result.err;
  }
}

// A line of new words only, whose store fails in the middle of a write:
// a file-size limit or a full disk inside the knowledge file's blocks, and
// inside the dictionary's entries. The failed write is taken back, so that
// no cut line stays for the next append to run on.
TEST(FullDisk, AFailedAppendOfNewWordsLeavesWholeLines) {
  struct Case {
    const char* label;
    bool full_disk;  // or a file-size limit of 1024 bytes
    std::string knowledge, dictionary;
    bool knowledge_fails;  // the failure falls in the knowledge file
  };
  const Case cases[] = {
      {"ulimit -f inside the knowledge block", false, KnowledgeOf(1000), DictionaryOf(100), true},
      {"ulimit -f inside the dictionary entry", false, KnowledgeOf(100), DictionaryOf(1020), false},
      {"a full disk inside the knowledge block", true, KnowledgeOf(kPage - 10), DictionaryOf(100), true},
      {"a full disk inside the dictionary entry", true, KnowledgeOf(100), DictionaryOf(kPage - 3), false},
  };
  const std::string line = "nove slova dlheho riadku";
  for (const Case& c : cases) {
    if (c.full_disk && !testing::kRoot) {
      std::cout << c.label << ": skipped, mounting a tmpfs needs root\n";
      continue;
    }
    ScratchDir dir;
    testing::Tmpfs disk(dir.path() + "/disk", "1m");
    if (c.full_disk && !disk.mounted()) continue;
    WriteRaw("disk/zuvok.dat", c.knowledge);
    WriteRaw("disk/dicdt.dat", c.dictionary);
    WriteRaw("disk/zaloz.dat", "");
    // The lock file as a Zuvok that ran before the disk filled left it.
    ProgramRun init(dir.path() + "/disk", {}, {testing::ZuvokBinary(), "--init"});
    ASSERT_TRUE(init.Finish(10000).exited);
    if (c.full_disk) testing::FillFileSystem("disk");
    std::vector<std::string> argv;
    if (!c.full_disk) argv = {"/bin/sh", "-c", "ulimit -f 2 && exec \"$0\"", testing::ZuvokBinary()};
    ProgramRun run(dir.path() + "/disk", {}, argv);
    run.Write("Jano\n" + line + "\nq\n");
    ProgramResult result = run.Finish(20000);
    ASSERT_TRUE(result.exited && result.exit_status == 0) << c.label << ": signal " << result.signal;
    const std::string knowledge = ReadRaw("disk/zuvok.dat"), dictionary = ReadRaw("disk/dicdt.dat");
    bool half_stored = false;
    EXPECT_TRUE(LeftWhole(c.knowledge, c.dictionary, knowledge, dictionary, half_stored)) << c.label;
    const std::string failed = c.knowledge_fails ? "zuvok.dat" : "dicdt.dat";
    const std::string reason = c.full_disk ? "No space left on device" : "File too large";
    EXPECT_NE(result.err.find("zuvok: " + failed + ": " + reason + "\n"), std::string::npos)
        << c.label << ": " << result.err;
    if (c.knowledge_fails) {
      EXPECT_TRUE(knowledge == c.knowledge) << c.label << ": " << knowledge.size() << " bytes";
    }
    EXPECT_TRUE(dictionary == c.dictionary) << c.label << ": " << dictionary.size() << " bytes";
    std::cout << c.label << ": "
              << (half_stored ? "the blocks stored without their entries" : "nothing stored") << "\n";
  }
}

}  // namespace
}  // namespace zuvok
