// The owner's own link at a data file that leads through another user's
// link, in a sticky directory open to everyone (1777) and in a group's
// directory (2775), with the owner run as himself by setpriv: nothing is
// written where her link leads, the refusal is told, and once her link is
// gone the lines are stored as usual.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

constexpr uid_t kOwner = 4281;
constexpr uid_t kOther = 4282;
constexpr gid_t kGroup = 4280;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// A chain from one of the owner's data files to a file, through a link of
// hers; the names are in the shared directory.
struct Chain {
  const char* label;
  const char* data_file;  // the owner's link
  const char* to;         // where it leads
  const char* hers;       // her link on the way
  const char* her_target;
  const char* reached;     // the file written through the chain, from the test's directory
  const char* his_target;  // his own link at her link's name, once hers is gone
};

ProgramResult Converse(const std::string& dir, const std::string& binary) {
  ProgramRun run(dir + "/shared", {},
                 {kSetpriv, "--reuid=" + std::to_string(kOwner), "--regid=" + std::to_string(kGroup),
                  "--clear-groups", binary});
  run.Write("Jano\nahoj 1\nnove slovo\nq\n");
  return run.Finish(10000);
}

void Own(const std::string& name, uid_t uid) { ASSERT_EQ(::lchown(name.c_str(), uid, kGroup), 0) << name; }

TEST(LinkChain, NothingWrittenThroughAnotherUsersLinkOnTheWay) {
  if (!testing::kRoot) GTEST_SKIP() << "needs root, to run the owner and to make another user's links";
  if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  const Chain chains[] = {
      {"his zuvok.dat, her link to his file elsewhere", "zuvok.dat", "a", "a", "../outside/his.txt",
       "outside/his.txt", "../outside/his.txt"},
      {"his zuvok.dat, her link to a file in her directory", "zuvok.dat", "a", "a", "../hers/kb", "hers/kb",
       "../outside/his.txt"},
      {"his zuvok.dat into her directory link to his directory", "zuvok.dat", "d/his.txt", "d", "../outside",
       "outside/his.txt", "../outside"},
      {"his dicdt.dat, her link to his file elsewhere", "dicdt.dat", "a", "a", "../outside/his.txt",
       "outside/his.txt", "../outside/his.txt"},
  };
  const std::string knowledge = "*ahoj:\n-ahoj svet\n", dictionary = "ahoj:1\n";
  const std::string stored_knowledge =
      "*ahoj:\n-ahoj 1\n-ahoj svet\n*nove:\n-nove slovo\n*slovo:\n-nove slovo\n";
  const std::string stored_dictionary = "ahoj:1\nnove:1\nslovo:1\n";
  int runs = 0;
  for (mode_t directory_mode : {mode_t{01777}, mode_t{02775}}) {
    for (const Chain& chain : chains) {
      const std::string label = std::string(chain.label) + (directory_mode == 01777 ? ", 1777" : ", 2775");
      const bool is_knowledge = std::string(chain.data_file) == "zuvok.dat";
      const std::string content = is_knowledge ? knowledge : dictionary;
      ScratchDir dir;
      ASSERT_EQ(::chmod(".", 0755), 0);
      const std::string binary = testing::CopyForOtherUsers(dir.path());
      ASSERT_EQ(::mkdir("outside", 0755), 0);
      Own("outside", kOwner);
      WriteRaw("outside/his.txt", content);
      Own("outside/his.txt", kOwner);
      ASSERT_EQ(::mkdir("hers", 0755), 0);
      Own("hers", kOther);
      WriteRaw("hers/kb", content);
      Own("hers/kb", kOther);
      ASSERT_EQ(::chmod("hers/kb", 0666), 0);  // hers, and open to him: only the link stops the writes
      ASSERT_EQ(::mkdir("shared", 0), 0);
      ASSERT_EQ(::chown("shared", 0, kGroup), 0);
      ASSERT_EQ(::chmod("shared", directory_mode), 0);
      // His other data file is a plain file of his.
      const std::string other_file = is_knowledge ? "shared/dicdt.dat" : "shared/zuvok.dat";
      WriteRaw(other_file, is_knowledge ? dictionary : knowledge);
      Own(other_file, kOwner);
      const std::string his_link = std::string("shared/") + chain.data_file;
      const std::string her_link = std::string("shared/") + chain.hers;
      ASSERT_EQ(::symlink(chain.to, his_link.c_str()), 0);
      Own(his_link, kOwner);
      ASSERT_EQ(::symlink(chain.her_target, her_link.c_str()), 0);
      Own(her_link, kOther);
      const std::string reached_before = ReadRaw(chain.reached), other_before = ReadRaw(other_file);

      ProgramResult refused = Converse(dir.path(), binary);
      ASSERT_TRUE(refused.exited) << label << ": the conversation waited";
      EXPECT_EQ(refused.exit_status, 0) << label;
      EXPECT_EQ(ReadRaw(chain.reached), reached_before) << label << ": written through her link";
      EXPECT_EQ(ReadRaw(other_file), other_before) << label << ": half a line stored";
      EXPECT_NE(refused.err.find(std::string("zuvok: ") + chain.data_file +
                                 ": a symbolic link of another user, not followed; nothing is stored\n"),
                std::string::npos)
          << label << ": " << refused.err;
      EXPECT_NE(refused.out, "") << label << ": the dialogue went on";

      // Her link gone, the chain is his own: he links that name himself,
      // to his own file or directory, and the lines are stored there.
      ASSERT_EQ(::unlink(her_link.c_str()), 0);
      ASSERT_EQ(::symlink(chain.his_target, her_link.c_str()), 0);
      Own(her_link, kOwner);
      const std::string hers_before = ReadRaw("hers/kb");
      ProgramResult stored = Converse(dir.path(), binary);
      ASSERT_TRUE(stored.exited) << label;
      EXPECT_EQ(stored.exit_status, 0) << label;
      EXPECT_EQ(stored.err, "") << label;
      const std::string reached = ReadRaw("outside/his.txt"), other = ReadRaw(other_file);
      EXPECT_EQ(reached, is_knowledge ? stored_knowledge : stored_dictionary) << label;
      EXPECT_EQ(other, is_knowledge ? stored_dictionary : stored_knowledge) << label;
      EXPECT_TRUE(
          testing::EveryEntryHasItsBlock(is_knowledge ? other : reached, is_knowledge ? reached : other))
          << label;
      EXPECT_EQ(ReadRaw("hers/kb"), hers_before) << label;
      ++runs;
    }
  }
  std::cout << runs << " chains through another user's link tried\n";
}

}  // namespace
}  // namespace zuvok
