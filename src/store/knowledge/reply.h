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

// The reply scan for one word, fed the lines of the knowledge file in order
// (CRs dropped, without their LFs). Every '*' starts a key (the rest of its
// line, up to the first ':'); a key equal to the word makes the scan
// eligible. A '-' met while eligible gets a skip draw; when it is not
// skipped, the rest of its line is printed under a random label and
// eligibility ends. A key or a printed answer uses up the rest of its line.
class ReplyScan {
 public:
  explicit ReplyScan(std::string_view word) : word_(word) {}

  void ScanLine(std::string_view line);

  bool eligible() const { return eligible_; }
  // Makes the scan eligible, as a line that Opens does.
  void Open() { eligible_ = true; }
  // Whether line, met while not eligible, would make the scan eligible.
  bool Opens(std::string_view line) const;

 private:
  std::string_view word_;
  bool eligible_ = false;
};

}  // namespace zuvok
