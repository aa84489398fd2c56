// The rules of the data files' lines: the words that lines name, for the
// dictionary, the scan, the insertion, --stats and --show; and the line
// reader's pass over answer lines held to them.
#include "store/knowledge/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

TEST(Keys, LineKey) {
  struct Case {
    std::string line;
    std::string key;
  };
  const Case cases[] = {
      {"*ahoj:", "ahoj"},
      {"*ahoj:x:y", "ahoj"},
      {"*ahoj", ""},
      {"*:ahoj", ""},
      {"**:", "*"},
      {"  *pes:", " *pes"},
      {"x*pes:", "*pes"},
      {"ahoj", "ahoj"},
      {"", ""},
      // Answer lines are their own keys, '*' or not.
      {"-ahoj svet", "-ahoj svet"},
      {"-mam *pes: doma", "-mam *pes: doma"},
      {"-pes:*", "-pes:*"},
      {"-:*", "-:*"},
      {"-", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineKey(c.line), c.key) << "line: " << c.line;
}

TEST(Keys, TextBeforeColon) {
  struct Case {
    std::string text;
    std::string before;
  };
  const Case cases[] = {{"ahoj:1", "ahoj"}, {"ahoj", ""}, {":7", ""}, {"a:b:3", "a"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(TextBeforeColon(c.text), c.before) << "text: " << c.text;
}

// The kinds of knowledge lines, and the key that a line's first '*' names:
// for the reply scan every such line opens the scan for its key; for
// --stats and --show only a line that is no answer line is a key line.
TEST(Keys, MarkedKeysAndKeyLines) {
  struct Case {
    std::string line;
    bool answer;
    std::optional<std::string> marked;    // MarkedKeyOf
    std::optional<std::string> key_word;  // KeyLineWord
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"*ahoj:", false, "ahoj", "ahoj"},
      {"*ahoj:x:y", false, "ahoj", "ahoj"},
      {"*ahoj", false, "", ""},
      {"*:", false, "", ""},
      {"x*pes:", false, "pes", "pes"},
      {"a*b*c:", false, "b*c", "b*c"},
      {"ahoj", false, none, none},
      {"", false, none, none},
      {":*", false, "", ""},
      {"-ahoj", true, none, none},
      {"-mam *pes: doma", true, "pes", none},
      {"-*", true, "", none},
      {"--", true, none, none},
      {" -*pes:", false, "pes", "pes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAnswerLine(c.line), c.answer) << "line: " << c.line;
    EXPECT_EQ(MarkedKeyOf(c.line), c.marked) << "line: " << c.line;
    EXPECT_EQ(KeyLineWord(c.line), c.key_word) << "line: " << c.line;
  }
}

TEST(Keys, WordsThatALineMayName) {
  struct Case {
    std::string word;
    bool named;
  };
  const Case cases[] = {{"ahoj", true}, {"-pes", true},  {"*a", true},    {"", false},
                        {"a:b", false}, {"a\rb", false}, {"a\nb", false}, {":", false}};
  for (const Case& c : cases) EXPECT_EQ(MayBeNamed(c.word), c.named) << "word: " << c.word;
}

// The line reader passes over answer lines by the bytes that kPassAnswers
// names; every line it passes over must be what the rules call a line that
// no walk needs: an answer line that is its own key (LineKey) and opens no
// scan (MarkedKeyOf). And in one window it passes over every such line but
// the last, and hands out every other line.
TEST(Keys, ThePassOverAnswerLinesKeepsToTheRules) {
  testing::ScratchDir dir;
  const std::vector<std::string> lines = {
      "-ahoj", "-",     "--",   "-a*b", "-a:b", "*pes:", "x*pes:", "-mam *pes: doma", "ahoj", "",
      "-a\rb", "\r-ab", " -ab", "-:",   "-*",   "-ab",   "*",      "-ahoj svet",
  };
  auto needless = [](std::string_view text) {
    return IsAnswerLine(text) && !MarkedKeyOf(text) && LineKey(text) == text;
  };
  // Every line after every other, so that each stands at a window's every
  // kind of neighbour; last comes a line that is not passed over.
  std::string bytes;
  for (const std::string& a : lines) {
    for (const std::string& b : lines) bytes += a + "\n" + b + "\n";
  }
  bytes += "*end:";
  testing::WriteRaw("input", bytes);
  int fd = ::open("input", O_RDONLY);
  std::vector<char> buffer(bytes.size() + LineReader::kCarry + 1);
  LineReader reader;
  reader.Start(fd, buffer.data(), buffer.size());
  uint64_t at = 0;
  do {
    const Line& line = reader.ReadLine(kPassAnswers);
    for (std::string_view passed(bytes.data() + at, line.begin - at); !passed.empty();) {
      const size_t lf = passed.find('\n');
      ASSERT_NE(lf, std::string_view::npos);
      const std::string_view text = passed.substr(0, lf);
      EXPECT_TRUE(needless(text) && text.find('\r') == std::string_view::npos) << "passed over: " << text;
      passed.remove_prefix(lf + 1);
    }
    if (line.end < bytes.size()) {
      EXPECT_FALSE(needless(line.text) && !line.has_cr) << "handed out: " << line.text;
    }
    at = line.end;
  } while (!reader.AtEnd());
  ::close(fd);
  EXPECT_EQ(at, bytes.size());
}

}  // namespace
}  // namespace zuvok
