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

// Each draw is one step of the one state, whatever its n: draws with
// n = 15 and n = 5 taken in turn from state 0 give the values that each
// sequence above has at that step. A draw that stepped twice, stepped by
// its n, or kept a state for each n would not.
TEST(RandomDraw, DrawsOfEveryRangeShareOneSequence) {
  SetRandomStateForTest(0);
  std::vector<uint32_t> got;
  for (uint32_t n : {15u, 5u, 15u, 5u, 15u}) got.push_back(RandomDraw(n));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 12, 1, 4}));
  // n = 1 gives 0 and steps all the same.
  SetRandomStateForTest(0);
  EXPECT_EQ(RandomDraw(1), 0u);
  EXPECT_EQ(RandomDraw(1), 0u);
  EXPECT_EQ(RandomDraw(15), 12u);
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
