// Deliberately simple versions of what the program does to its files, over
// the files' bytes held in memory: the dictionary lookup, the reply scan and
// the knowledge copy read byte by byte, and sentence handling word by word,
// each word's changes stored before the next word is looked up. The
// program's streaming, line-at-once versions must agree with them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/knowledge/word_kind.h"

namespace zuvok::testing {

struct ReferenceLookup {
  WordKind result = 0;
  std::string trace;  // the lines a lookup with tracing on prints
  std::string last_word;
  WordKind last_kind = 0;
};
ReferenceLookup LookupInReference(std::string_view file, std::string_view word);

struct ReferenceScan {
  std::string output;
  uint32_t state = 0;  // the random state after the scan
};
ReferenceScan ScanInReference(std::string_view file, std::string_view word, uint32_t state);

struct ReferenceCopy {
  std::string copy;
  std::string trace;
};
ReferenceCopy CopyInReference(std::string_view file, std::string_view sentence, std::string_view word);

// A rewrite of the knowledge file line by line: each line as its text and
// an LF, unless edit drops it, then the lines edit inserts after it.
struct LineEdit {
  bool drop = false;
  std::vector<std::string> insert;
};
std::string RewriteInReference(std::string_view file,
                               const std::function<LineEdit(const std::string&)>& edit);

// The data files of a directory; a missing file is nullopt.
struct ReferenceFiles {
  std::optional<std::string> knowledge;
  std::optional<std::string> dictionary;
};

// One line typed in a conversation, word by word: what it prints (with
// tracing on or off) and what it leaves in the files and the random state.
std::string HandleSentenceInReference(ReferenceFiles& files, std::string_view line, uint32_t& state,
                                      bool trace);

// What --stats prints for the data files' bytes, read one byte at a time by
// the rules of the manual page: the table of counts and the ten words with
// the most answers.
std::string StatsInReference(std::string_view dictionary, std::string_view knowledge);

// What --show WORD prints, and its exit status.
struct ReferenceShow {
  std::string output;
  int status = 1;
};
ReferenceShow ShowInReference(std::string_view dictionary, std::string_view knowledge, std::string_view word);

// --forget SENTENCE: the knowledge file without every answer line that is
// exactly "-sentence", each line kept written with a single LF, and how
// many were removed; the file is left as it is when none was.
struct ReferenceForget {
  std::string knowledge;
  long removed = 0;
};
ReferenceForget ForgetInReference(std::string_view knowledge, std::string_view sentence);

}  // namespace zuvok::testing
