// The random source's arithmetic.
#include "common/random.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace zuvok {
namespace {

TEST(RandomDraw, SequencesFromStateZero) {
  struct Case {
    uint32_t n;
    std::vector<uint32_t> draws;
  };
  for (const Case& c : {Case{15, {0, 0, 12, 3, 4}}, Case{5, {0, 0, 4, 1, 1}}}) {
    SetRandomStateForTest(0);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.draws.size(); ++i) got.push_back(RandomDraw(c.n));
    EXPECT_EQ(got, c.draws) << "n = " << c.n;
  }
}

TEST(RandomDraw, EachDrawIsOneStepOfTheGenerator) {
  SetRandomStateForTest(0xFFFFFFFFu);
  RandomDraw(7);
  EXPECT_EQ(RandomStateForTest(), 0xFFFFFFFFu * 134775813u + 1u);
  // The upper half of the 64-bit product of the new state and n.
  SetRandomStateForTest(0x12345678u);
  uint32_t next = 0x12345678u * 134775813u + 1u;
  EXPECT_EQ(RandomDraw(1000), static_cast<uint32_t>((uint64_t{next} * 1000) >> 32));
}

TEST(SeedFromClock, TakesTheLowBitsOfTheTime) {
  uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  SeedFromClock();
  uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  uint32_t seed = RandomStateForTest();
  EXPECT_TRUE(seed == before || seed == after) << seed;
}

}  // namespace
}  // namespace zuvok
