// Fuzzes the dictionary lookup over arbitrary file bytes: a byte that turns
// tracing on or off, a line with the word, then the dictionary. The lookup,
// its trace and the entry it leaves behind must agree with the simple
// version.
#include <cstdint>
#include <string>

#include "common/debug_flags.h"
#include "fuzz_support.h"
#include "store/knowledge/dictionary.h"
#include "support/capture.h"
#include "support/reference.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool trace = fuzzing::TakeByte(input) & 1;
  std::string word = fuzzing::AsWord(fuzzing::TakeLine(input));
  testing::WriteRaw("dicdt.dat", input);
  testing::ReferenceLookup expected = testing::LookupInReference(input, word);
  DebugEnabled = trace;
  WordLookup lookup;
  std::string printed = testing::CaptureStdout([&] { lookup = LookupWordKind(word); });
  fuzzing::Check(lookup.kind == expected.result);
  fuzzing::Check(printed == (trace ? expected.trace : ""));
  fuzzing::Check(lookup.last_word == expected.last_word && lookup.last_kind == expected.last_kind);
  return 0;
}
