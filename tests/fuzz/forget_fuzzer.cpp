// Fuzzes --forget over a knowledge file of any bytes: a byte of choices, the
// sentence (a byte for its size), and the knowledge file, the rest. The
// file must end as the byte-at-a-time reference of "remove every answer
// line that is exactly -sentence" leaves it, byte for byte, the count
// printed must be the reference's, and the status 0 exactly when a line
// was removed. The choices can repeat the file's bytes past the size of the
// program's buffer, so that lines are cut where a read ends, and can make
// the sentence that of the file's first answer line, which is then found.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "shell/forget_command.h"
#include "store/files/data_file.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace {

// The text of the first line that begins with '-', without it (CRs are not
// taken out: a line holding one is found only where the rules drop it).
std::string FirstAnswer(std::string_view knowledge) {
  size_t at = knowledge.starts_with('-') ? 0 : knowledge.find("\n-");
  if (at == std::string_view::npos) return "";
  std::string_view rest = knowledge.substr(at + (knowledge[at] == '\n' ? 2 : 1));
  return std::string(rest.substr(0, rest.find('\n')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const unsigned choices = fuzzing::TakeByte(input);
  const size_t sentence_size = fuzzing::TakeByte(input);
  std::string sentence(input.substr(0, sentence_size));
  input.remove_prefix(std::min(sentence_size, input.size()));
  std::string knowledge(input);
  if ((choices & 0x03) == 0x03 && (choices & 0x20))
    knowledge =
        fuzzing::RepeatedTo(knowledge, DataFile::kBufferSize * (choices & 0x08 ? 2 : 1) + (choices >> 4));
  // A tail of NUL bytes is what a power cut leaves, which every writer takes
  // back before it reads; that rule is not forgetting's, and is left out.
  if (knowledge.ends_with('\0')) knowledge += '\n';
  if (choices & 0x04) sentence = FirstAnswer(knowledge);
  testing::WriteRaw("zuvok.dat", knowledge);

  std::string errors;
  int status = -1;
  const std::string output = fuzzing::CaptureOutput([&] { status = RunForget(sentence); }, errors);
  const testing::ReferenceForget forget = testing::ForgetInReference(knowledge, sentence);
  fuzzing::CheckEqual(errors, "", "--forget errors");
  fuzzing::CheckEqual(output, std::to_string(forget.removed) + "\n", "--forget output");
  fuzzing::Check(status == (forget.removed > 0 ? 0 : 1));
  fuzzing::CheckEqual(testing::ReadRaw("zuvok.dat"), forget.knowledge, "zuvok.dat");
  return 0;
}
