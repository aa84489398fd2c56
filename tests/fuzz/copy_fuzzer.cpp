// Fuzzes the knowledge copy over arbitrary file bytes: a line with the
// word, a line with the sentence, then the knowledge file. The copy and its
// trace must agree with the simple version, and the copy must hold the
// input's lines, line ends normalised, each followed by the answer exactly
// when its key is the word.
#include <cstdint>
#include <string>

#include "common/debug_flags.h"
#include "fuzz_support.h"
#include "store/learning.h"
#include "support/capture.h"
#include "support/reference.h"
#include "support/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string word(fuzzing::TakeLine(input));
  std::string sentence(fuzzing::TakeLine(input));
  testing::WriteRaw("zuvok.dat", input);
  testing::ReferenceCopy expected = testing::CopyInReference(input, sentence, word);
  DebugEnabled = true;
  testing::StdoutCapture out;
  InsertAnswer(sentence, word);
  std::string copy = testing::ReadRaw("zuvok.dat");
  fuzzing::Check(copy == expected.copy);
  fuzzing::Check(out.Text() == expected.trace);
  fuzzing::Check(testing::FileSize("zaloz.dat") == 0);

  // Line by line: the input's lines in order, CRs gone, with "-sentence"
  // after each line whose key is the word and nowhere else.
  std::string_view source = input;
  std::string_view rest = copy;
  const std::string answer = "-" + sentence;
  do {
    std::string line(fuzzing::TakeLine(source));
    std::erase(line, '\r');
    fuzzing::Check(fuzzing::TakeLine(rest) == line);
    if (LineKey(line) == word) fuzzing::Check(fuzzing::TakeLine(rest) == answer);
  } while (!source.empty());
  fuzzing::Check(rest.empty());
  return 0;
}
