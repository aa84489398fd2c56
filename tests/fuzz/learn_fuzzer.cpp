// Fuzzes the learning of a text in batches against a conversation of the
// same lines, word by word: a byte for the batch size, then the dictionary,
// the knowledge file and the lines of the text, separated by NUL bytes.
// Both files must end as the conversation leaves them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/learning/text_learning.h"
#include "support/reference.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t budget = 1 + fuzzing::TakeByte(input) * 16;
  testing::ReferenceFiles files{std::string(fuzzing::TakeField(input)),
                                std::string(fuzzing::TakeField(input))};
  std::swap(files.knowledge, files.dictionary);  // the dictionary came first
  testing::WriteRaw("dicdt.dat", *files.dictionary);
  testing::WriteRaw("zuvok.dat", *files.knowledge);
  std::vector<std::string> lines;
  while (!input.empty() && lines.size() < 40) {
    std::string line(fuzzing::TakeLine(input));
    std::erase(line, '\r');
    lines.push_back(line);
  }
  const std::optional<WriteLock> lock = TakeWriteLock();
  TextLearning batch(budget);
  for (const std::string& line : lines) {
    if (batch.Add(line)) continue;
    fuzzing::Check(batch.Store(*lock));
    fuzzing::Check(batch.Add(line));
  }
  fuzzing::Check(batch.Store(*lock));
  uint32_t state = 0;
  for (const std::string& line : lines) testing::HandleSentenceInReference(files, line, state, false);
  fuzzing::Check(testing::ReadRaw("zuvok.dat") == *files.knowledge);
  fuzzing::Check(testing::ReadRaw("dicdt.dat") == *files.dictionary);
  return 0;
}
