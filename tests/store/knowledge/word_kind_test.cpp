// The conversion of a dictionary kind text to a WordKind.
#include "store/knowledge/word_kind.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

namespace zuvok {
namespace {

using namespace std::string_literals;

TEST(ParseWordKind, Table) {
  struct Case {
    std::string text;
    WordKind kind;
  };
  const Case cases[] = {
      {"1", 1},
      {" 1", 1},
      {"1 ", 1},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"-3", -3},
      {"-3x", 3},
      {"$1F", 31},
      {"0x1f", 31},
      {"x1F", 31},
      {"X1f", 31},
      {"0X1f", 31},
      {"0", 0},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"2147483649", -2147483647},
      {"2147483650", 214748365},
      {"4294967295", 429496729},
      {"9999999999", 999999999},
      {"-2147483648", INT32_MIN},
      {"-3000000000", 300000000},
      {"$FFFFFFFF", -1},
      {"$100000000", 268435456},
      {"-$1F", -31},
      {"0x", 0},
      {"$", 0},
      {"-", 0},
      {"+", 0},
      {"+7", 7},
      {"  12", 12},
      {"\t12", 0},
      {"12 ", 12},
      {"-12 ", 12},
      {"1\0zz"s, 1},
      {"-1\0x"s, -1},
      {"\0 12"s, 0},
      {"5:1", 5},
      {"b:3", 0},
      {"- 1", 0},
      {"--1", 0},
      {"0x-1", 0},
      {"$g", 0},
      {"09", 9},
      {"0xFFFFFFFF", -1},
      {"-0x80000000", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWordKind(c.text), c.kind) << "text: \"" << c.text << "\"";
}

TEST(ParseWordKind, EveryDecimalTextReadsBackAsItself) {
  std::mt19937 generator(7);
  for (int i = 0; i < 100000; ++i) {
    auto value = static_cast<WordKind>(generator());
    ASSERT_EQ(ParseWordKind(std::to_string(value)), value);
  }
  for (WordKind value : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX}) {
    EXPECT_EQ(ParseWordKind(std::to_string(value)), value);
  }
}

// A dictionary line's entry: the word before its first ':' and the kind
// of the text after it, by the rules of ParseWordKind whatever the text,
// one digit (the kind the program writes) included.
TEST(EntryOfLine, Table) {
  struct Case {
    std::string line;
    std::string word;
    WordKind kind;
  };
  const Case cases[] = {
      {"ahoj:1", "ahoj", 1}, {"ahoj:7", "ahoj", 7}, {"ahoj:0", "ahoj", 0},  {"ahoj:-3", "ahoj", -3},
      {"ahoj:", "ahoj", 0},  {"ahoj:x", "ahoj", 0}, {"ahoj: 9", "ahoj", 9}, {"ahoj:12", "ahoj", 12},
      {"ab:cd:1", "ab", 0},  {"ab:5:1", "ab", 5},   {":7", "", 7},          {"ahoj", "", 0},
      {"", "", 0},           {"a:\0"s, "a", 0},     {"a:9\0"s, "a", 9},     {"a:$F", "a", 15},
  };
  for (const Case& c : cases) {
    const DictionaryEntry entry = EntryOfLine(c.line);
    EXPECT_EQ(entry.word, c.word) << "line: " << c.line;
    EXPECT_EQ(entry.kind, c.kind) << "line: " << c.line;
  }
  // Every byte as a kind of one byte reads as ParseWordKind reads it.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(EntryOfLine("w:" + text).kind, ParseWordKind(text)) << "byte " << byte;
  }
}

// Below 1 a word is new, from 1 to 3 answered, from 4 on ignored; --show
// names the groups.
TEST(KindGroup, Table) {
  struct Case {
    WordKind kind;
    KindGroup group;
    std::string name;
  };
  const Case cases[] = {
      {INT32_MIN, KindGroup::kNew, "new"},
      {-1, KindGroup::kNew, "new"},
      {0, KindGroup::kNew, "new"},
      {1, KindGroup::kAnswered, "answered"},
      {3, KindGroup::kAnswered, "answered"},
      {4, KindGroup::kIgnored, "ignored"},
      {INT32_MAX, KindGroup::kIgnored, "ignored"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupOf(c.kind), c.group) << "kind " << c.kind;
    EXPECT_EQ(NameOf(GroupOf(c.kind)), c.name) << "kind " << c.kind;
    EXPECT_EQ(IsNew(c.kind), c.group == KindGroup::kNew) << "kind " << c.kind;
    EXPECT_EQ(IsAnswerable(c.kind), c.group == KindGroup::kAnswered) << "kind " << c.kind;
  }
}

}  // namespace
}  // namespace zuvok
