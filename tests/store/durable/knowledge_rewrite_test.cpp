// The rewrite of the knowledge file: what it copies, and when its copy may
// replace the file.
#include "store/durable/knowledge_rewrite.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>

#include "store/durable/file_set.h"
#include "support/fixture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::FileExists;
using testing::FileSize;
using testing::LineEdit;
using testing::ReadRaw;
using testing::WriteRaw;

// The write lock of the test's directory, taken while it is empty, so that
// no lock file is made: each rewrite is made under it, as the program
// makes one.
const WriteLock* test_lock = nullptr;

const WriteLock& Locked() { return *test_lock; }

class KnowledgeRewriteTest : public testing::ProgramTest {
 protected:
  KnowledgeRewriteTest() { test_lock = &lock_; }
  ~KnowledgeRewriteTest() override { test_lock = nullptr; }

  const WriteLock lock_{*TakeWriteLock()};
};

// Rewrites the knowledge file as copy: every line left out, then copy put
// at the end; meanwhile, before the commit, does what happens.
bool RotateTo(
    const std::string& copy, const std::function<void()>& meanwhile = [] {}) {
  KnowledgeFile.OpenForReading();
  KnowledgeRewrite rewrite(Locked(), KnowledgeFile);
  while (!rewrite.AtEnd()) {
    rewrite.NextLine();
    rewrite.DropLine();
  }
  rewrite.FinishWalk().Put(copy);
  meanwhile();
  return rewrite.Commit();
}

// Rewrites the knowledge file as edit says, walking it with the needle.
bool RewriteWith(const std::function<LineEdit(const std::string&)>& edit, std::string_view needle = {}) {
  KnowledgeFile.OpenForReading();
  KnowledgeRewrite rewrite(Locked(), KnowledgeFile);
  std::deque<std::string> inserted;  // each must last until the end of the walk
  do {
    const Line& line = rewrite.NextLine(needle);
    LineEdit change = edit(std::string(line.text));
    if (change.drop) rewrite.DropLine();
    for (std::string& text : change.insert) rewrite.InsertAfterLine(inserted.emplace_back(std::move(text)));
  } while (!rewrite.AtEnd());
  rewrite.FinishWalk();
  return rewrite.Commit();
}

struct stat StatusOf(const char* name) {
  struct stat status = {};
  ::lstat(name, &status);
  return status;
}

// The names in the directory, apart from the data files and the given.
std::set<std::string> StrayNames(const std::set<std::string>& known = {}) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename();
    if (name != "zuvok.dat" && name != "dicdt.dat" && name != "zaloz.dat" && !known.contains(name)) {
      names.insert(name);
    }
  }
  return names;
}

// However it ended, a rewrite leaves both handles closed and no copy or
// parked file behind.
void ExpectTheRotationsEndState(const char* label, const std::set<std::string>& known = {}) {
  EXPECT_EQ(StrayNames(known), std::set<std::string>()) << label;
  EXPECT_EQ(KnowledgeFile.mode(), DataFile::Mode::kClosed) << label;
}

TEST_F(KnowledgeRewriteTest, RotationPutsTheCopyInPlace) {
  for (bool stale_parking_file : {false, true}) {
    WriteRaw("zuvok.dat", "*old:\n-old\n");
    if (stale_parking_file) WriteRaw("temp.dat", "left over");
    EXPECT_TRUE(RotateTo("*new:\n-new\n"));
    EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n-new\n");
    EXPECT_EQ(KnowledgeFile.name(), "zuvok.dat");
    ExpectTheRotationsEndState(stale_parking_file ? "stale temp.dat" : "no temp.dat");
  }
}

// The copy takes the old file's permission bits whatever the umask, and
// its owner and group where the process may set them.
TEST_F(KnowledgeRewriteTest, RotationKeepsModeAndOwner) {
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0604}) {
    for (mode_t mask : {000, 022, 077}) {
      mode_t saved = ::umask(mask);
      WriteRaw("zuvok.dat", "*old:\n");
      ASSERT_EQ(::chmod("zuvok.dat", mode), 0);
      if (root) {
        ASSERT_EQ(::chown("zuvok.dat", 65534, 65534), 0);
      }
      EXPECT_TRUE(RotateTo("*new:\n"));
      ::umask(saved);
      struct stat status = StatusOf("zuvok.dat");
      EXPECT_EQ(status.st_mode & 07777, mode) << "umask " << mask;
      if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
      }
      EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n");
    }
  }
}

TEST_F(KnowledgeRewriteTest, RotationReplacesTheFileALinkLeadsTo) {
  ASSERT_EQ(::mkdir("shared", 0777), 0);
  WriteRaw("shared/knowledge", "*old:\n");
  ASSERT_EQ(::chmod("shared/knowledge", 0640), 0);
  ASSERT_EQ(::symlink("shared/knowledge", "zuvok.dat"), 0);
  EXPECT_TRUE(RotateTo("*new:\n"));
  EXPECT_TRUE(S_ISLNK(StatusOf("zuvok.dat").st_mode));
  EXPECT_EQ(ReadRaw("shared/knowledge"), "*new:\n");
  EXPECT_EQ(StatusOf("shared/knowledge").st_mode & 07777, 0640u);
  EXPECT_EQ(::rmdir("shared"), -1);  // not empty: only the knowledge file
  ::unlink("shared/knowledge");
  EXPECT_EQ(::rmdir("shared"), 0) << "a scratch copy was left beside the linked file";
  ExpectTheRotationsEndState("linked");
}

TEST_F(KnowledgeRewriteTest, RotationNeverWritesThroughAPlantedScratchLink) {
  WriteRaw("victim", "someone else's\n");
  ASSERT_EQ(::symlink("victim", "zaloz.dat"), 0);
  WriteRaw("zuvok.dat", "*old:\n");
  EXPECT_TRUE(RotateTo("*new:\n"));
  EXPECT_EQ(ReadRaw("victim"), "someone else's\n");
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n");
  EXPECT_TRUE(S_ISLNK(StatusOf("zaloz.dat").st_mode));
  ExpectTheRotationsEndState("planted link", {"victim"});
}

// What may not be put in place stays as it was: an unreadable knowledge
// file, one replaced while the copy was made (an editor saving), a copy
// that could not be written whole.
TEST_F(KnowledgeRewriteTest, RotationLeavesTheOldFileWhenItMayNot) {
  ASSERT_EQ(::mkdir("zuvok.dat", 0777), 0);
  EXPECT_FALSE(RotateTo("\n"));
  EXPECT_TRUE(S_ISDIR(StatusOf("zuvok.dat").st_mode));
  ExpectTheRotationsEndState("directory");
  ::rmdir("zuvok.dat");

  WriteRaw("zuvok.dat", "*old:\n");
  EXPECT_FALSE(RotateTo("*new:\n", [] {
    WriteRaw("edited", "*edited:\n");
    ASSERT_EQ(::rename("edited", "zuvok.dat"), 0);
  }));
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*edited:\n");
  ExpectTheRotationsEndState("replaced meanwhile");
}

TEST_F(KnowledgeRewriteTest, RotationWithoutAKnowledgeFileEndsWithNone) {
  EXPECT_FALSE(RotateTo("\n"));
  EXPECT_FALSE(FileExists("zuvok.dat"));
  ExpectTheRotationsEndState("missing");
}

// A copy cut short by the file-size limit must not replace the knowledge
// file; the old one survives byte for byte.
TEST_F(KnowledgeRewriteTest, ACopyThatCouldNotBeWrittenIsDropped) {
  std::string knowledge = "*ahoj:\n";
  for (int i = 0; knowledge.size() < 20000; ++i) knowledge += "-odpoved cislo " + std::to_string(i) + "\n";
  WriteRaw("zuvok.dat", knowledge);
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{19999}}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit small = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      ::_exit(RotateTo(knowledge + "-ahoj ty\n") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << limit;
    EXPECT_EQ(ReadRaw("zuvok.dat"), knowledge) << "limit " << limit;
    EXPECT_EQ(StrayNames(), std::set<std::string>()) << "limit " << limit;
  }
}

// A large copy that the file-size limit cuts (written in the background)
// leaves no failure behind: the next rewrite, of a small file, stores.
TEST_F(KnowledgeRewriteTest, AFailedCopyLeavesNoFailureToTheNext) {
  std::string big;
  while (big.size() < 3 * DataFile::kBufferSize) big += "-odpoved do velkeho suboru\n";
  WriteRaw("zuvok.dat", big);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {DataFile::kBufferSize, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool cut = !RotateTo(big + "-ahoj ty\n");
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WriteRaw("zuvok.dat", "*old:\n");
    ::_exit(cut && RotateTo("*new:\n") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*new:\n");
}

// count lines of size bytes each, LF and all: the prefix, the line's
// number, a '-' and x's.
std::string NumberedLines(const std::string& prefix, int count, size_t size) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = prefix + std::to_string(i) + "-";
    text += line + std::string(size - 1 - line.size(), 'x') + "\n";
  }
  return text;
}

// Every edit of the walk, against the byte-by-byte reference: the lines
// that are left out and inserted, CR runs, a last line without LF, an empty
// file, edits that total exactly one and two pages, where the copy's
// writes meet the buffer's page boundaries, and edits several reads apart.
// The edited lines hold '#', so that a walk with that needle must give the
// same copy.
TEST_F(KnowledgeRewriteTest, CopiesWhatTheWalkKeepsAndInserts) {
  auto drop_marked = [](const std::string& line) {
    return LineEdit{line.find('#') != std::string::npos, {}};
  };
  auto insert_after_key = [](size_t size, int count) {
    return [size, count](const std::string& line) {
      LineEdit change;
      if (line == "*#pes:") change.insert.assign(count, "-#" + std::string(size - 3, 'i'));
      return change;
    };
  };
  struct Case {
    const char* label;
    std::string file;
    std::function<LineEdit(const std::string&)> edit;
  };
  const std::string body = NumberedLines("-a", 40, 100);
  const Case cases[] = {
      {"nothing changes", body, [](const std::string&) { return LineEdit{}; }},
      {"lines left out", "*#a:\n" + body + "-#drop\n" + body + "-#drop", drop_marked},
      {"lines inserted", "*#pes:\n" + body + "*#pes:\n", insert_after_key(10, 3)},
      {"CR runs", "*#pes:\r\n-a\r\r\n-b\rc\n" + body + "\r\r\n", insert_after_key(10, 1)},
      {"last line without LF", body + "*#pes:", insert_after_key(10, 2)},
      {"only a last line without LF", "-#drop", drop_marked},
      {"an empty file", "", [](const std::string&) { return LineEdit{}; }},
      {"an empty file, inserted into", "",
       [](const std::string&) {
         return LineEdit{false, {"-#x"}};
       }},
      {"one page left out", NumberedLines("-#", 16, 256) + body, drop_marked},
      {"two pages left out", body + NumberedLines("-#", 32, 256) + body, drop_marked},
      {"one page inserted", "*#pes:\n" + body, insert_after_key(256, 16)},
      {"two pages inserted", body + "*#pes:\n" + body + body, insert_after_key(4096, 2)},
      // Edits far apart, and reads that give no line whole (a line longer
      // than a read), while the bytes of the read before are written out.
      {"edits several reads apart",
       "*#pes:\n" + NumberedLines("-a", 16000, 100) + "*#pes:\n" + NumberedLines("-b", 30000, 100) +
           "-#drop\n-" + std::string(3 * DataFile::kBufferSize, 'x') + "\n" + NumberedLines("-c", 9000, 100) +
           "*#pes:",
       [](const std::string& line) {
         LineEdit change{line == "-#drop", {}};
         if (line == "*#pes:") change.insert = {"-#nova"};
         return change;
       }},
      {"a page in, a page out", "*#pes:\n" + NumberedLines("-#", 16, 256) + body,
       [](const std::string& line) {
         LineEdit change{line.starts_with("-#"), {}};
         if (line == "*#pes:") change.insert.assign(16, "-" + std::string(254, 'i'));
         return change;
       }},
  };
  for (const Case& c : cases) {
    const std::string expected = testing::RewriteInReference(c.file, c.edit);
    for (bool kernel : {true, false}) {
      for (std::string_view needle : {std::string_view(), std::string_view("#")}) {
        UseKernelCopyForTest(kernel);
        WriteRaw("zuvok.dat", c.file);
        EXPECT_TRUE(RewriteWith(c.edit, needle)) << c.label;
        EXPECT_EQ(ReadRaw("zuvok.dat"), expected)
            << c.label << (kernel ? ", kernel copy" : ", read and write") << ", needle '" << needle << "'";
        ExpectTheRotationsEndState(c.label);
      }
    }
  }
}

// A rewrite that walks no lines and is given the places of its insertions
// copies every other byte as it stands (CRs too): places a line apart, far
// apart, several reads apart after close ones, at a long line's end and at
// the end, in files smaller and larger than the size from which the copy
// is written while the next stretch is read.
TEST_F(KnowledgeRewriteTest, CopiesWhatIsInsertedAtPlaces) {
  // The ends of the lines of file from begin on, every step-th of them, up
  // to end.
  auto ends = [](const std::string& file, size_t begin, size_t end, size_t step) {
    std::vector<uint64_t> places;
    size_t seen = 0;
    for (size_t at = file.find('\n', begin); at != std::string::npos && at < end;
         at = file.find('\n', at + 1)) {
      if (seen++ % step == 0) places.push_back(at + 1);
    }
    return places;
  };
  auto joined = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string small = NumberedLines("-a", 400, 60);
  const std::string large = NumberedLines("-b", 60000, 100);  // 6 MB
  const std::string crs = "*pes:\r\n-a\r\r\n-b\rc\n" + small + "\r\r\n";
  const std::string long_line = small + "-" + std::string(3 * DataFile::kBufferSize, 'y') + "\n" + small;
  struct Case {
    const char* label;
    std::string file;
    std::vector<uint64_t> places;
    int per_place;  // lines inserted at each
  };
  const Case cases[] = {
      {"every line", small, ends(small, 0, small.size(), 1), 1},
      {"every line, two lines each", small, ends(small, 0, small.size(), 1), 2},
      {"the end only", small, {small.size()}, 1},
      {"every line of a large file", large, ends(large, 0, large.size(), 1), 1},
      {"close, then far apart, then close", large,
       joined(joined(ends(large, 0, 200000, 3), {3000000 / 100 * 100, 4500000 / 100 * 100}),
              ends(large, 5000000, large.size(), 7)),
       1},
      {"far apart only", large, {2000000, 4000000, large.size()}, 1},
      {"beginning far in", large, ends(large, 2500000, 2600000, 1), 1},
      {"lines with CRs", crs, ends(crs, 0, crs.size(), 2), 1},
      {"a long line among close places", long_line, ends(long_line, 0, long_line.size(), 1), 1},
  };
  for (const Case& c : cases) {
    std::string expected;
    std::deque<std::string> texts;
    uint64_t copied = 0;
    for (uint64_t place : c.places) {
      ASSERT_TRUE(place <= c.file.size() && c.file[place - 1] == '\n') << c.label << ": " << place;
      expected += c.file.substr(copied, place - copied);
      copied = place;
      for (int i = 0; i < c.per_place; ++i) {
        texts.push_back("-nova " + std::to_string(place) + " " + std::to_string(i));
        expected += texts.back() + "\n";
      }
    }
    expected += c.file.substr(copied);
    for (bool kernel : {true, false}) {
      UseKernelCopyForTest(kernel);
      WriteRaw("zuvok.dat", c.file);
      KnowledgeFile.OpenForReading();
      KnowledgeRewrite rewrite(Locked(), KnowledgeFile);
      size_t text = 0;
      for (uint64_t place : c.places) {
        for (int i = 0; i < c.per_place; ++i) rewrite.InsertAt(place, texts[text++]);
      }
      rewrite.FinishWalk();
      EXPECT_TRUE(rewrite.Commit()) << c.label;
      const std::string copy = ReadRaw("zuvok.dat");
      EXPECT_EQ(copy.size(), expected.size()) << c.label << (kernel ? ", kernel copy" : ", read and write");
      EXPECT_TRUE(copy == expected) << c.label << (kernel ? ", kernel copy" : ", read and write");
      ExpectTheRotationsEndState(c.label);
    }
  }
  UseKernelCopyForTest(true);
}

// However a rewrite ends, and whatever happened to the data files while
// it was open, only the copy made for it replaces the knowledge file.
TEST_F(KnowledgeRewriteTest, OnlyTheCopyMadeForTheRewriteReplacesTheFile) {
  struct Case {
    const char* label;
    std::function<void()> meanwhile;
    bool commit;
    bool replaced;
    std::string knowledge_after;  // when not replaced
  };
  const Case cases[] = {
      {"committed", [] {}, true, true, ""},
      {"rolled back", [] {}, false, false, "*old:\n"},
      {"database reset meanwhile", [] { ResetDatabase(Locked()); }, true, false, ""},
  };
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", "*old:\n");
    KnowledgeFile.OpenForReading();
    bool replaced = false;
    {
      KnowledgeRewrite rewrite(Locked(), KnowledgeFile);
      while (!rewrite.AtEnd()) rewrite.NextLine();
      rewrite.FinishWalk().Put("*new:\n");
      c.meanwhile();
      if (c.commit) replaced = rewrite.Commit();
      if (!c.commit && std::string_view(c.label) == "rolled back") rewrite.Rollback();
    }
    EXPECT_EQ(replaced, c.replaced) << c.label;
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.replaced ? "*old:\n*new:\n" : c.knowledge_after) << c.label;
    ExpectTheRotationsEndState(c.label);
  }
  // Left to its destructor, a rewrite is rolled back.
  WriteRaw("zuvok.dat", "*old:\n");
  KnowledgeFile.OpenForReading();
  {
    KnowledgeRewrite rewrite(Locked(), KnowledgeFile);
    rewrite.FinishWalk().Put("*new:\n");
  }
  EXPECT_EQ(ReadRaw("zuvok.dat"), "*old:\n");
  ExpectTheRotationsEndState("destroyed");
}

}  // namespace
}  // namespace zuvok
