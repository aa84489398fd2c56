// Deliberately simple byte-at-a-time versions of the dictionary lookup, the
// reply scan and the knowledge copy, over a file's bytes held in memory.
// The program's streaming versions must agree with them on every input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/word_kind.h"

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

}  // namespace zuvok::testing
