// Forgetting stored answers: exact answer lines go, everything else stays.
#include "store/learning/forgetting.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ReadRaw;
using testing::WriteRaw;

// Checks ForgetAnswer by its returned count and by the whole file left behind. Each case
// overwrites the knowledge file and takes the write lock anew, so no case depends on the one
// before.
class ForgettingTest : public testing::ProgramTest {};

TEST_F(ForgettingTest, RemovesExactAnswerLinesOnly) {
  struct Case {
    const char* label;
    std::string knowledge;
    std::string sentence;
    long removed;
    std::string after;
  };
  // An answer line of exactly one page, in a file of less than two.
  const std::string page(4094, 'p');
  // The file is 4 + 4096 + 2895 = 6995 bytes. The line to remove spans bytes 4 to 4099, across the
  // first page boundary, and all of rest has to move down.
  const std::string rest = "*b:\n" + std::string(2890, 'r') + "\n";
  // A removal also turns CR LF into LF and ends the last line, while a count of 0 must leave even
  // those bytes untouched. "zle " with a trailing blank is a different answer from "zle".
  const Case cases[] = {
      {"a line of a page", "*a:\n-" + page + "\n" + rest, page, 1, "*a:\n" + rest},
      {"every exact line", "*a:\n-zle\n-dobre\n*b:\n-zle\n-zle \n", "zle", 2, "*a:\n-dobre\n*b:\n-zle \n"},
      {"key lines stay over an empty block", "*a:\n-zle\n*b:\n-x\n", "zle", 1, "*a:\n*b:\n-x\n"},
      {"CR LF and no LF at the end", "*a:\r\n-zle\r\n-x\r\n-zle", "zle", 2, "*a:\n-x\n"},
      {"none: the file stays as it is", "*a:\r\n-x", "zle", 0, "*a:\r\n-x"},
      {"not a key line", "*zle:\n-zle\n", "zle:", 0, "*zle:\n-zle\n"},
      {"an empty answer", "*a:\n-\n-x\n", "", 1, "*a:\n-x\n"},
  };
  for (const Case& c : cases) {
    WriteRaw("zuvok.dat", c.knowledge);
    EXPECT_EQ(ForgetAnswer(*TakeWriteLock(), c.sentence), c.removed) << c.label;
    EXPECT_EQ(ReadRaw("zuvok.dat"), c.after) << c.label;
  }
}

}  // namespace
}  // namespace zuvok
