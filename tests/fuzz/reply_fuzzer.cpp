// Fuzzes the reply scan over arbitrary file bytes and random states: four
// bytes of state, a line with the word, then the knowledge file. The output
// and the state after must agree with the simple version, and every line
// printed is a speaker label, bytes of the file and an LF.
#include <cstdint>
#include <string>

#include "common/random.h"
#include "fuzz_support.h"
#include "store/reply.h"
#include "support/capture.h"
#include "support/reference.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  uint32_t state = fuzzing::TakeNumber(input);
  std::string word(fuzzing::TakeLine(input));
  testing::WriteRaw("zuvok.dat", input);
  testing::ReferenceScan expected = testing::ScanInReference(input, word, state);
  SetRandomStateForTest(state);
  testing::StdoutCapture out;
  SpeakReply(word);
  std::string printed = out.Text();
  fuzzing::Check(printed == expected.output);
  fuzzing::Check(RandomStateForTest() == expected.state);
  for (std::string_view rest = printed; !rest.empty();) {
    std::string_view line = fuzzing::TakeLine(rest);
    bool labelled = false;
    for (std::string_view label : ReplyLabels) labelled = labelled || line.starts_with(label);
    fuzzing::Check(labelled && line.find('\r') == std::string_view::npos);
  }
  return 0;
}
