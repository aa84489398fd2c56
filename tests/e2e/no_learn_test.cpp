// A conversation with --no-learn, driven through pipes in a fresh
// directory: the replies of a learning conversation, and no data file
// written, even by root, whom permission bits do not stop.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::ReadRaw;
using testing::ReferenceFiles;
using testing::ScratchDir;
using testing::WriteRaw;
using testing::ZuvokBinary;

const std::string kGreeting = "Kto ma to budi ? ";
const std::string kPrompt = "Jano >";

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  DIR* listing = ::opendir(directory.c_str());
  while (dirent* entry = listing ? ::readdir(listing) : nullptr) names.insert(entry->d_name);
  if (listing) ::closedir(listing);
  return names;
}

// What must not change about a file: its bytes, and when it was last
// written or changed.
struct Unchanged {
  std::string bytes;
  struct stat status;
};

Unchanged Look(const std::string& name) {
  Unchanged look{ReadRaw(name), {}};
  ::stat(name.c_str(), &look.status);
  return look;
}

void ExpectUnchanged(const Unchanged& before, const Unchanged& after, const std::string& name) {
  EXPECT_EQ(after.bytes, before.bytes) << name;
  EXPECT_EQ(after.status.st_ino, before.status.st_ino) << name;
  EXPECT_EQ(after.status.st_mtim.tv_sec, before.status.st_mtim.tv_sec) << name;
  EXPECT_EQ(after.status.st_mtim.tv_nsec, before.status.st_mtim.tv_nsec) << name;
  EXPECT_EQ(after.status.st_ctim.tv_sec, before.status.st_ctim.tv_sec) << name;
  EXPECT_EQ(after.status.st_ctim.tv_nsec, before.status.st_ctim.tv_nsec) << name;
}

// The output of each line after the first prompt: pieces of standard output
// between prompts.
std::vector<std::string> Pieces(const std::string& out) {
  std::vector<std::string> pieces;
  for (size_t at = out.find(kPrompt); at != std::string::npos;) {
    at += kPrompt.size();
    size_t next = out.find(kPrompt, at);
    pieces.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return pieces;
}

TEST(NoLearn, RepliesAsALearningConversationAndWritesNothing) {
  // Known, new and ignored words, a word new at its first use and answered
  // at its second, CR LF lines and a last line without LF.
  const std::string knowledge = "*ahoj:\n-ahoj svet\n-ahoj - vitaj\n*pes:\r\n-mam psa\r\n*mac:\n-no LF";
  const std::string dictionary = "ahoj:1\npes:2\nmac:5\n";
  const std::vector<std::string> lines = {
      "ahoj pes novy novy ahoj", "pes ahoj novy", "ahoj mac", "novy", "rewrite", "ano", "ahoj"};
  std::string script = "Jano\n";
  for (const std::string& line : lines) script += line + "\n";
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 10) << "never started two runs within one second";
    ScratchDir learning, plain;
    for (const std::string& where : {learning.path(), plain.path()}) {
      WriteRaw(where + "/zuvok.dat", knowledge);
      WriteRaw(where + "/dicdt.dat", dictionary);
      ::chmod((where + "/zuvok.dat").c_str(), 0644);  // writable, as root or not
    }
    // A lock file that a writer would empty and make unreadable to others.
    WriteRaw(plain.path() + "/zaloz.dat", "left by an older version");
    ::chmod((plain.path() + "/zaloz.dat").c_str(), 0644);
    const Unchanged lock_before = Look(plain.path() + "/zaloz.dat");
    const Unchanged knowledge_before = Look(plain.path() + "/zuvok.dat");
    const Unchanged dictionary_before = Look(plain.path() + "/dicdt.dat");
    // Both seed their draws from the clock: in one second, with the same.
    const std::time_t start = std::time(nullptr);
    ProgramRun not_learning(plain.path(), {}, {ZuvokBinary(), "--no-learn"});
    ProgramRun learning_run(learning.path());
    not_learning.Write(script);
    learning_run.Write(script);
    ProgramResult result = not_learning.Finish();
    ProgramResult learned = learning_run.Finish();
    if (std::time(nullptr) != start) continue;

    ASSERT_TRUE(result.exited && result.exit_status == 0) << result.err;
    EXPECT_EQ(result.err, "zuvok: rewrite: nothing is erased in a conversation with --no-learn\n");
    EXPECT_EQ(Pieces(result.out).at(0), Pieces(learned.out).at(0)) << "the reply to the first line";
    EXPECT_NE(ReadRaw(learning.path() + "/zuvok.dat"), knowledge) << "the learning run learned";

    // Every line gets what a learning conversation from the same files
    // prints for it, the random state going on from line to line.
    uint32_t state = static_cast<uint32_t>(start);
    std::string expected = kGreeting + kPrompt;
    for (const std::string& line : lines) {
      ReferenceFiles files{knowledge, dictionary};
      if (line != "rewrite") expected += testing::HandleSentenceInReference(files, line, state, false);
      expected += kPrompt;
    }
    EXPECT_EQ(result.out, expected);

    ExpectUnchanged(knowledge_before, Look(plain.path() + "/zuvok.dat"), "zuvok.dat");
    ExpectUnchanged(dictionary_before, Look(plain.path() + "/dicdt.dat"), "dicdt.dat");
    ExpectUnchanged(lock_before, Look(plain.path() + "/zaloz.dat"), "zaloz.dat");
    EXPECT_EQ(Look(plain.path() + "/zaloz.dat").status.st_mode & 07777, 0644u);
    EXPECT_EQ(Entries(plain.path()),
              (std::set<std::string>{".", "..", "zuvok.dat", "dicdt.dat", "zaloz.dat"}));
    return;
  }
}

// Without data files, nothing is made.
TEST(NoLearn, InADirectoryWithoutDataFiles) {
  ScratchDir dir;
  ProgramRun run(dir.path(), {}, {ZuvokBinary(), "-n"});
  run.Write("Jano\nahoj svet\nahoj svet\nq\n");
  ProgramResult result = run.Finish();
  EXPECT_TRUE(result.exited && result.exit_status == 0);
  EXPECT_EQ(result.out, kGreeting + kPrompt + kPrompt + kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{".", ".."}));
}

}  // namespace
}  // namespace zuvok
