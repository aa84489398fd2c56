// The program's one random source: a 32-bit linear congruential generator.
#include "common/random.h"

#include <cassert>
#include <ctime>

namespace zuvok {
namespace {

uint32_t state = 0;

}  // namespace

void SeedFromClock() { state = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))); }

uint32_t RandomDraw(uint32_t n) {
  assert(n > 0);
  state = state * 134775813u + 1u;  // unsigned arithmetic wraps mod 2^32
  return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
}

uint32_t RandomState() { return state; }

void RestoreRandomState(uint32_t saved) { state = saved; }

uint32_t RandomStateForTest() { return state; }

void SetRandomStateForTest(uint32_t new_state) { state = new_state; }

}  // namespace zuvok
