// Picking random states for tests from the generator's published
// arithmetic, independently of the program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuvok::testing {

// One step of the generator and the draw it gives.
inline uint32_t DrawFrom(uint32_t& state, uint32_t n) {
  state = state * 134775813u + 1u;
  return static_cast<uint32_t>((uint64_t{state} * n) >> 32);
}

struct PlannedDraws {
  uint32_t start = 0;            // the state to set before the scan
  uint32_t end = 0;              // the state after all the draws
  std::vector<uint32_t> labels;  // the label draw after each accept
};

// The first state from which skip draws follow plan: 'S' a skip (a draw
// below 5 of 15), 'A' an accept followed by its label draw of 5.
inline PlannedDraws PlanDraws(std::string_view plan) {
  for (uint32_t start = 0;; ++start) {
    PlannedDraws planned{start, start, {}};
    bool fits = true;
    for (char step : plan) {
      bool skip = DrawFrom(planned.end, 15) < 5;
      if (skip != (step == 'S')) {
        fits = false;
        break;
      }
      if (!skip) planned.labels.push_back(DrawFrom(planned.end, 5));
    }
    if (fits) return planned;
  }
}

}  // namespace zuvok::testing
