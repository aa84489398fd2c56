// The program's one random source: a 32-bit linear congruential generator.
#pragma once

#include <cstdint>

namespace zuvok {

// Sets the state to the low 32 bits of the current time in whole seconds
// since the Unix epoch.
void SeedFromClock();

// Advances the state by one step and returns a value in [0, n), for n > 0.
uint32_t RandomDraw(uint32_t n);

// The state, read before draws that may have to be made again from there,
// and put back for that.
uint32_t RandomState();
void RestoreRandomState(uint32_t state);

// The state itself; only tests read and set it.
uint32_t RandomStateForTest();
void SetRandomStateForTest(uint32_t state);

}  // namespace zuvok
