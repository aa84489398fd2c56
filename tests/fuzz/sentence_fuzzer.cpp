// Fuzzes sentence handling, which writes the files once per line, against
// the word-by-word reference: four bytes of random state, a byte of
// switches (tracing, the kernel's copy, which files exist, the lines as one
// batch, the indexes kept from line to line, the lines only followed), then the
// dictionary, the knowledge file and the input lines, separated by NUL
// bytes. Output, state and both files must agree after every line.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/debug_flags.h"
#include "common/random.h"
#include "fuzz_support.h"
#include "shell/sentence.h"
#include "store/files/data_file.h"
#include "store/knowledge/knowledge_index.h"
#include "support/capture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace {

std::optional<std::string> ReadIfThere(const char* name) {
  return zuvok::testing::FileExists(name) ? std::optional<std::string>(zuvok::testing::ReadRaw(name))
                                          : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  uint32_t state = fuzzing::TakeNumber(input);
  unsigned switches = fuzzing::TakeByte(input);
  testing::ReferenceFiles files;
  std::string_view dictionary = fuzzing::TakeField(input);
  std::string_view knowledge = fuzzing::TakeField(input);
  for (const char* name : {"zuvok.dat", "dicdt.dat", "zaloz.dat"}) ::unlink(name);
  if (!(switches & 4)) {
    files.dictionary = std::string(dictionary);
    testing::WriteRaw("dicdt.dat", dictionary);
  }
  if (!(switches & 8)) {
    files.knowledge = std::string(knowledge);
    testing::WriteRaw("zuvok.dat", knowledge);
  }
  DebugEnabled = switches & 1;
  UseKernelCopyForTest(!(switches & 2));
  SetRandomStateForTest(state);
  std::vector<std::string> lines;
  while (!input.empty() && lines.size() < 8) {
    lines.emplace_back(fuzzing::TakeLine(input));
    std::erase(lines.back(), '\r');
  }
  if (switches & 64) {
    // Only followed: each line prints what the reference prints when it
    // learns the line from the same files, but for the traces of
    // insertions, which are not made; no file changes or comes into being.
    for (const std::string& line : lines) {
      testing::ReferenceFiles learned = files;
      const std::string learning = testing::HandleSentenceInReference(learned, line, state, DebugEnabled);
      std::string expected;
      for (std::string_view rest = learning; !rest.empty();) {
        const std::string_view printed = rest.substr(0, rest.find('\n') + 1);
        if (!printed.starts_with("Do knowledge base som napisal ")) expected += printed;
        rest.remove_prefix(printed.size());
      }
      fuzzing::Check(testing::CaptureStdout([&] { HandleSentence(line, LearningMode::kReadOnly); }) ==
                     expected);
      fuzzing::Check(RandomStateForTest() == state);
      fuzzing::Check(ReadIfThere("zuvok.dat") == files.knowledge);
      fuzzing::Check(ReadIfThere("dicdt.dat") == files.dictionary);
      fuzzing::Check(!testing::FileExists("zaloz.dat"));
    }
    return 0;
  }
  if (switches & 16) {
    // The lines waiting together: as one batch (or several), kept indexes
    // and all, they print what one line at a time prints, the prompt
    // between two lines, traced or not.
    FileIndexes indexes;
    std::string expected;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) expected += "Jano >";
      expected += testing::HandleSentenceInReference(files, lines[i], state, DebugEnabled);
    }
    fuzzing::Check(testing::CaptureStdout([&] { HandleSentences(lines, "Jano >", indexes); }) == expected);
    fuzzing::Check(RandomStateForTest() == state);
    fuzzing::Check(ReadIfThere("zuvok.dat") == files.knowledge);
    fuzzing::Check(ReadIfThere("dicdt.dat") == files.dictionary);
    return 0;
  }
  // One at a time, with (switch 32) or without the indexes kept from line
  // to line.
  FileIndexes indexes;
  for (const std::string& line : lines) {
    std::string expected = testing::HandleSentenceInReference(files, line, state, DebugEnabled);
    fuzzing::Check(testing::CaptureStdout([&] {
                     HandleSentence(line, LearningMode::kStore, (switches & 32) ? &indexes : nullptr);
                   }) == expected);
    fuzzing::Check(RandomStateForTest() == state);
    fuzzing::Check(ReadIfThere("zuvok.dat") == files.knowledge);
    fuzzing::Check(ReadIfThere("dicdt.dat") == files.dictionary);
  }
  return 0;
}
