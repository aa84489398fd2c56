// What the fault tests share.
#include "faults/fault_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "support/program.h"

namespace zuvok::testing {

// A binary that exists may still be refused ptrace, so each candidate proves itself by tracing
// /bin/true. The first executable one settles the matter: if its trial fails, the later paths are
// not tried. An empty result means no tracing, with the reason in why.
std::string UsableStrace(std::string& why) {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(path, X_OK) != 0) continue;
    if (std::system((std::string(path) + " -qq -o /dev/null /bin/true").c_str()) == 0) return path;
    why = "strace may not trace here (ptrace is refused)";
    return {};
  }
  why = "strace is not installed";
  return {};
}

// LeakSanitizer does not work under ptrace, so a traced program needs it off. Options already set
// are kept and ours goes last, where it overrides an earlier value: "a=1" becomes
// "a=1:detect_leaks=0".
void NoLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string all =
      std::string(options ? options : "") + (options && *options ? ":" : "") + "detect_leaks=0";
  ::setenv("ASAN_OPTIONS", all.c_str(), 1);
}

void BecomeNobody() {
  if (!kRoot) return;
  // The uid goes last, since without root the groups and the gid could no longer be changed.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

std::string CopyForOtherUsers(const std::string& dir) {
  const std::string copy = dir + "/zuvok-for-others";
  std::filesystem::copy_file(ZuvokBinary(), copy, std::filesystem::copy_options::overwrite_existing);
  ::chmod(copy.c_str(), 0755);
  return copy;
}

std::function<void()> InputFrom(const std::string& name) {
  // The name is captured by value, and the file is opened only when the function runs, so a
  // relative name is resolved against the directory current then.
  return [name] {
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd >= 0) ::dup2(fd, STDIN_FILENO);
  };
}

Tmpfs::Tmpfs(const std::string& path, const std::string& size) : path_(path) {
  ::mkdir(path.c_str(), 0755);
  // Without root, or if the mount fails, path stays a plain directory.
  if (kRoot) mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

Tmpfs::~Tmpfs() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

// Writes until the file system refuses more, so the directory must lie on a small one. Returns how
// many one-page files, strana0 upwards, took up the last space.
int FillFileSystem(const std::string& directory) {
  constexpr off_t kPage = 4096;
  std::string chunk(1 << 20, 'f');
  int fd = ::open((directory + "/plnka").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  // The last pages of the big file go back, to be taken a page at a time.
  struct stat status;
  ::fstat(fd, &status);
  (void)!::ftruncate(fd, std::max<off_t>(0, status.st_size / kPage * kPage - 64 * kPage));
  ::close(fd);
  int pages = 0;
  for (;; ++pages) {
    const std::string name = directory + "/strana" + std::to_string(pages);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return pages;
    // A page written in part does not count, and its file is removed, so every strana file left
    // frees a full page.
    bool whole = ::write(fd, chunk.data(), kPage) == kPage;
    ::close(fd);
    if (!whole) {
      ::unlink(name.c_str());
      return pages;
    }
  }
}

// Takes the names FillFileSystem gave, from strana0 up.
void FreePages(const std::string& directory, int count) {
  for (int i = 0; i < count; ++i) ::unlink((directory + "/strana" + std::to_string(i)).c_str());
}

bool LockHeldOn(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared request is refused only while another open of the file holds the exclusive lock;
  // shared holders go unnoticed.
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // and with it the shared lock, if it was had
  return held;
}

// A final LF adds no empty line, but empty lines within are kept: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

::testing::AssertionResult WholeLines(const std::string& bytes) {
  if (!bytes.empty() && bytes.back() != '\n')
    return ::testing::AssertionFailure() << "ends in a cut line: ..." << bytes.substr(bytes.size() - 40);
  size_t nul = bytes.find('\0');
  if (nul != std::string::npos) return ::testing::AssertionFailure() << "a NUL byte at offset " << nul;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult EveryEntryHasItsBlock(const std::string& dictionary,
                                                 const std::string& knowledge) {
  std::set<std::string> keys;
  for (const std::string& line : Lines(knowledge)) {
    if (line.size() >= 2 && line.front() == '*' && line.back() == ':')
      keys.insert(line.substr(1, line.size() - 2));
  }
  for (const std::string& entry : Lines(dictionary)) {
    // "pes:1" gives "pes"; the last colon ends the word.
    std::string word = entry.substr(0, entry.rfind(':'));
    if (!keys.contains(word)) return ::testing::AssertionFailure() << "no block for " << word;
  }
  return ::testing::AssertionSuccess();
}

// The size is a minimum: the ahoj block alone has 447 bytes, and whole filler blocks follow until
// size is reached.
std::string BigKnowledge(size_t size) {
  std::string knowledge = "*ahoj:\n";
  knowledge.reserve(size + 64);
  for (int i = 0; i < 40; ++i) knowledge += "-ahoj svet\n";  // a reply is certain
  for (size_t i = 0; knowledge.size() < size; ++i) {
    knowledge += "*vypln" + std::to_string(i % 1000) + ":\n-vypln vypln vypln vypln vypln vypln vypln\n";
  }
  return knowledge;
}

// Writes n in base 26 with a as zero, last letter first: 28 with count 2 gives "bc". Words repeat
// from 26 to the power of count.
std::string LetterWord(int n, int count) {
  std::string word;
  for (int i = 0; i < count; ++i, n /= 26) word.insert(word.begin(), static_cast<char>('a' + n % 26));
  return word;
}

KnownWords KnownWordsFiles(int count, size_t knowledge_size) {
  KnownWords files;
  for (int k = 0; k < count; ++k) {
    // Two letters keep the words distinct up to a count of 676.
    const std::string& word = files.words.emplace_back("zn" + LetterWord(k, 2));
    files.knowledge += "*" + word + ":\n-" + word + " je stare slovo\n";
    files.dictionary += word + ":1\n";
  }
  for (int i = 0; files.knowledge.size() < knowledge_size; ++i) {
    // Filler words get blocks but no dictionary entry.
    files.knowledge += "*vypln" + LetterWord(i, 4) + ":\n-vypln" + LetterWord(i, 4) + " je ine slovo\n";
  }
  return files;
}

// The knowledge must begin with the ahoj key line, which is cut off by length and not checked; the
// new line becomes the first of its block.
std::string WithAhojTy(std::string_view knowledge) {
  return "*ahoj:\n-ahoj ty\n" + std::string(knowledge.substr(std::strlen("*ahoj:\n")));
}

size_t Count(std::string_view haystack, std::string_view text) {
  size_t count = 0;
  // Stepping by one byte counts overlapping matches too: "aa" is found twice in "aaa".
  for (size_t at = haystack.find(text); at != std::string_view::npos; at = haystack.find(text, at + 1))
    ++count;
  return count;
}

}  // namespace zuvok::testing
