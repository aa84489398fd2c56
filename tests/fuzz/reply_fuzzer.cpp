// Fuzzes one answerable word over arbitrary knowledge-file bytes: four bytes
// of random state, a byte of switches (tracing, the kernel's copy), a line
// with the word, a line with the rest of the sentence, then the file. The
// replies, the state after, the traces and the rewritten file must agree
// with the byte-at-a-time scan and copy, and every line printed is a
// speaker label, bytes without CR and an LF.
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "common/debug_flags.h"
#include "common/random.h"
#include "fuzz_support.h"
#include "store/files/data_file.h"
#include "store/knowledge/reply.h"
#include "store/learning/line_learning.h"
#include "support/capture.h"
#include "support/reference.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  uint32_t state = fuzzing::TakeNumber(input);
  unsigned switches = fuzzing::TakeByte(input);
  std::string word = fuzzing::AsWord(fuzzing::TakeLine(input));
  std::string sentence(fuzzing::TakeLine(input));
  std::erase(sentence, '\r');
  sentence += " " + word;  // a line holds its own words
  testing::WriteRaw("zuvok.dat", input);
  // An empty dictionary, which the word's two lookups (a known word's)
  // trace as one empty entry each.
  testing::WriteRaw("dicdt.dat", "");
  const std::string lookup = testing::LookupInReference("", word).trace;

  testing::ReferenceScan scan = testing::ScanInReference(input, word, state);
  testing::ReferenceCopy copy = testing::CopyInReference(input, sentence, word);
  DebugEnabled = switches & 1;
  UseKernelCopyForTest(!(switches & 2));
  SetRandomStateForTest(state);
  const std::optional<WriteLock> lock = TakeWriteLock();
  std::string printed = testing::CaptureStdout([&] {
    LineLearning learning(sentence, *lock);
    const std::string_view words[] = {word};
    const WordKind kinds[] = {kLearnedKind};
    learning.LearnWords(words, kinds);
    learning.Store();
  });
  fuzzing::Check(printed == (DebugEnabled ? lookup + lookup + scan.output + copy.trace : scan.output));
  fuzzing::Check(RandomStateForTest() == scan.state);
  fuzzing::Check(testing::ReadRaw("zuvok.dat") == copy.copy);
  // The copy leaves nothing behind, and "zaloz.dat" is the lock's alone,
  // empty once the store is done.
  size_t others = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename();
    others += name != "zuvok.dat" && name != "zaloz.dat" && name != "dicdt.dat";
  }
  fuzzing::Check(others == 0 && testing::ReadRaw("zaloz.dat").empty());
  for (std::string_view rest = scan.output; !rest.empty();) {
    std::string_view line = fuzzing::TakeLine(rest);
    bool labelled = false;
    for (std::string_view label : ReplyLabels) labelled = labelled || line.starts_with(label);
    fuzzing::Check(labelled && line.find('\r') == std::string_view::npos);
  }
  return 0;
}
