// The conversion of a dictionary kind text to a WordKind.
#include "store/word_kind.h"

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
  // A stop at a character that is no digit keeps the number read so far but loses its minus: "-3x"
  // gives 3, while "-3" and "-1\0x", ended by a NUL, stay negative. The tenth digit may wrap, so
  // 2147483648 gives INT32_MIN, but 2147483650 stops at 214748365, since that is already above
  // 214748364.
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
  // The fixed seed draws the same values on every run, so a failure can be repeated.
  std::mt19937 generator(7);
  for (int i = 0; i < 100000; ++i) {
    // Draws of 2^31 and more turn negative here, so both signs are covered.
    auto value = static_cast<WordKind>(generator());
    ASSERT_EQ(ParseWordKind(std::to_string(value)), value);
  }
  for (WordKind value : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX}) {
    EXPECT_EQ(ParseWordKind(std::to_string(value)), value);
  }
}

}  // namespace
}  // namespace zuvok
