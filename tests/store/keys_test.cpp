// The words that lines name, for the dictionary, the scan and the insertion.
#include "store/keys.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zuvok
