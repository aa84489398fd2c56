// What the fault tests share: a tmpfs of their own, another user, the lock
// as seen from outside, and checks of the data files' bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvok::testing {

inline const bool kRoot = ::geteuid() == 0;

// A sanitized build runs several times slower: its big files are smaller.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
// The size of a big knowledge file, on a tmpfs of 1 GiB (or on disk).
inline size_t BigFileSize(bool on_tmpfs) { return on_tmpfs && !kSanitized ? 200u << 20 : 64u << 20; }
inline constexpr uid_t kNobody = 65534;

// The strace program, where there is one that may trace here; otherwise
// empty, with why said in why.
std::string UsableStrace(std::string& why);

// In the child: a sanitized build's leak check cannot run under ptrace.
void NoLeakCheck();

// In a child, as root: becomes nobody, who is stopped by permission bits.
void BecomeNobody();

// A copy of the built program in dir (which other users must be able to
// enter), that another user may run wherever the build lies.
std::string CopyForOtherUsers(const std::string& dir);

// Makes the child read its standard input from the named file.
std::function<void()> InputFrom(const std::string& name);

// A tmpfs mounted at path (made if missing) for the life of the object, so
// that big files cost no disk and a full disk is real. Mounting needs root:
// without it, or where the kernel refuses, mounted() is false and path is
// a plain directory.
class Tmpfs {
 public:
  Tmpfs(const std::string& path, const std::string& size);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Fills the file system that holds directory to the last block, with
// files of its own: one large, then some of one page each, so that
// FreePages can give back exactly what a test needs. Returns how many
// one-page files there are.
int FillFileSystem(const std::string& directory);
// Removes count of the one-page files that FillFileSystem made.
void FreePages(const std::string& directory, int count);

// Whether some process holds a flock on path, tried without waiting.
bool LockHeldOn(const std::string& path);

// The lines of text, without their LFs.
std::vector<std::string> Lines(const std::string& text);

// A data file as a crash or a failure must never leave it: not ending in
// an LF, or holding a NUL byte.
::testing::AssertionResult WholeLines(const std::string& bytes);

// Every word that the dictionary names has a key line in the knowledge
// file (the entries have the program's own form, word:kind).
::testing::AssertionResult EveryEntryHasItsBlock(const std::string& dictionary, const std::string& knowledge);

// A knowledge file of about size bytes: the block of ahoj, whose answers
// are all "ahoj svet" (so that a reply is certain, and printed before the
// line is stored), and blocks of filler words.
std::string BigKnowledge(size_t size);

// A word of count letters spelling n in base 26, for words that hold no
// digit (a digit makes a word of another kind).
std::string LetterWord(int n, int count);

// Data files of known words "zn" + two letters, each with its block, and a
// knowledge file filled to at least knowledge_size bytes with the blocks of
// other words.
struct KnownWords {
  std::vector<std::string> words;
  std::string knowledge, dictionary;
};
KnownWords KnownWordsFiles(int count, size_t knowledge_size);

// The knowledge file after "ahoj ty" was stored on top of knowledge, which
// starts with the block of ahoj.
std::string WithAhojTy(std::string_view knowledge);

// How many times text stands in haystack.
size_t Count(std::string_view haystack, std::string_view text);

}  // namespace zuvok::testing
