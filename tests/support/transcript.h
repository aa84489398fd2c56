// Comparing program output with an expected transcript in which '#'
// stands for any one of the speaker labels.
#pragma once

#include <string>
#include <string_view>

#include "store/knowledge/reply.h"

namespace zuvok::testing {

inline bool MatchesTranscript(std::string_view actual, std::string_view pattern) {
  while (!pattern.empty()) {
    if (pattern.front() != '#') {
      if (actual.empty() || actual.front() != pattern.front()) return false;
      actual.remove_prefix(1);
      pattern.remove_prefix(1);
      continue;
    }
    pattern.remove_prefix(1);
    bool found = false;
    for (std::string_view label : ReplyLabels) {
      if (actual.starts_with(label)) {
        actual.remove_prefix(label.size());
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return actual.empty();
}

}  // namespace zuvok::testing
