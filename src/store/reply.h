// Choosing and printing a stored reply for a word.
#pragma once

#include <array>
#include <string_view>

namespace zuvok {

// The speaker labels, indexed by RandomDraw(5).
inline constexpr std::array<std::string_view, 5> ReplyLabels = {"Pendrisk >", "Vantrel >", "Dovi >", "ORNA >",
                                                                "Zuvok >"};

// One skip draw: true (skip) for a RandomDraw(15) below 5.
bool SkipThisAnswer();

// Scans the knowledge file from its first byte to its last. Every '*' starts
// a key (the rest of its line, up to the first ':'); a key equal to word
// makes the scan eligible. A '-' met while eligible gets a skip draw; when
// it is not skipped, the rest of its line is printed under a random label
// and eligibility ends. Leaves KnowledgeFile open at its end. Prints
// nothing, and draws nothing, when the file is missing.
void SpeakReply(std::string_view word);

}  // namespace zuvok
