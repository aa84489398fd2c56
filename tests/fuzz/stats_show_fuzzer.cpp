// Fuzzes --stats and --show over data files of any bytes: a byte of
// choices, the word for --show (a byte for its size), the dictionary (two
// bytes for its size) and the knowledge file, the rest. What each prints
// and its status must be what the byte-at-a-time reference makes of the
// same bytes. The choices can leave a file out (both commands then fail
// with nothing on standard output), or repeat a file's bytes past the size
// of one read, so that lines and words are cut where a read ends.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "shell/show_command.h"
#include "shell/stats_command.h"
#include "store/inventory/inventory.h"
#include "support/program_state.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace {

// The word of the first key line, for a --show that finds answers.
std::string FirstKeyWord(std::string_view knowledge) {
  size_t star = knowledge.find('*');
  if (star == std::string_view::npos) return "";
  std::string_view rest = knowledge.substr(star + 1);
  return std::string(rest.substr(0, rest.find_first_of(":\n")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const unsigned choices = fuzzing::TakeByte(input);
  const size_t word_size = fuzzing::TakeByte(input);
  std::string word(input.substr(0, word_size));
  input.remove_prefix(std::min(word_size, input.size()));
  const size_t dictionary_size = fuzzing::TakeByte(input) << 8 | fuzzing::TakeByte(input);
  std::string dictionary(input.substr(0, dictionary_size));
  input.remove_prefix(std::min(dictionary_size, input.size()));
  std::string knowledge(input);
  // Past one read, and for some inputs past two, by a few bytes.
  const size_t beyond = kCountReadSize * (choices & 0x40 ? 2 : 1) + (choices >> 7) * 61;
  if ((choices >> 3 & 3) == 2) dictionary = fuzzing::RepeatedTo(dictionary, beyond);
  if ((choices >> 3 & 3) == 3) knowledge = fuzzing::RepeatedTo(knowledge, beyond);
  if (choices & 0x20) word = FirstKeyWord(knowledge);
  const unsigned missing = choices & 0x07;  // 6: no dictionary, 7: no knowledge file
  ::unlink("dicdt.dat");
  ::unlink("zuvok.dat");
  if (missing != 6) testing::WriteRaw("dicdt.dat", dictionary);
  if (missing != 7) testing::WriteRaw("zuvok.dat", knowledge);

  std::string errors;
  int status = -1;
  std::string stats = fuzzing::CaptureOutput([&] { status = RunStats(); }, errors);
  if (missing >= 6) {
    fuzzing::CheckEqual(stats, "", "--stats output without a file");
    fuzzing::Check(status == 1 && !errors.empty());
  } else {
    fuzzing::CheckEqual(errors, "", "--stats errors");
    fuzzing::CheckEqual(stats, testing::StatsInReference(dictionary, knowledge), "--stats output");
    fuzzing::Check(status == 0);
  }
  testing::ResetProgramState();  // each command runs in a process of its own
  std::string shown = fuzzing::CaptureOutput([&] { status = RunShow(word); }, errors);
  if (missing >= 6) {
    fuzzing::CheckEqual(shown, "", "--show output without a file");
    fuzzing::Check(status == 1 && !errors.empty());
  } else {
    const testing::ReferenceShow show = testing::ShowInReference(dictionary, knowledge, word);
    fuzzing::CheckEqual(errors, "", "--show errors");
    fuzzing::CheckEqual(shown, show.output, "--show output");
    fuzzing::Check(status == show.status);
  }
  // Neither command writes a data file.
  if (missing != 6) fuzzing::CheckEqual(testing::ReadRaw("dicdt.dat"), dictionary, "dicdt.dat");
  if (missing != 7) fuzzing::CheckEqual(testing::ReadRaw("zuvok.dat"), knowledge, "zuvok.dat");
  return 0;
}
