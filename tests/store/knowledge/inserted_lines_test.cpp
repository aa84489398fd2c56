// The lines placed in the knowledge file, against an ordered map of them.
#include "store/knowledge/inserted_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zuvok {
namespace {

using Reference = std::map<uint64_t, std::deque<std::string_view>>;

// Every place and its lines, in the order given.
template <typename Places>
std::string Listed(const Places& places) {
  std::string out;
  for (const auto& [offset, lines] : places) {
    out += std::to_string(offset) + ":";
    for (std::string_view line : lines) out.append(" ").append(line);
    out += "\n";
  }
  return out;
}

TEST(InsertedLinesTest, KeepsPlacesInOrderAndEachPlacesNewestLineFirst) {
  // Few places that gather many lines, so that one place outgrows a chunk;
  // and many places, so that chunks split, also at the front and the end.
  const struct {
    const char* label;
    uint64_t spread;
    size_t lines;
  } kCases[] = {{"few places", 7, 3000}, {"many places", 1'000'000, 6000}, {"as many as lines", 9000, 9000}};
  for (const auto& row : kCases) {
    std::mt19937_64 random(row.spread);
    std::deque<std::string> texts;
    InsertedLines inserted;
    Reference reference;
    for (size_t n = 0; n < row.lines; ++n) {
      const std::string_view text = texts.emplace_back("-" + std::to_string(n));
      const uint64_t offset = random() % row.spread;
      inserted.PlaceFirst(offset, text);
      reference[offset].push_front(text);
      if (n % 997 == 0 || n + 1 == row.lines) {
        ASSERT_EQ(Listed(inserted), Listed(reference)) << row.label << " after " << n;
      }
    }
    EXPECT_EQ(inserted.places(), reference.size()) << row.label;
    for (uint64_t probe = 0; probe <= row.spread; probe += 1 + row.spread / 500) {
      const auto found = inserted.lower_bound(probe);
      const auto expected = reference.lower_bound(probe);
      ASSERT_EQ(found == inserted.end(), expected == reference.end()) << row.label << " at " << probe;
      if (expected != reference.end()) {
        EXPECT_EQ((*found).offset, expected->first) << row.label;
      }
    }
  }
}

TEST(InsertedLinesTest, EmptyHasNoPlaces) {
  const InsertedLines inserted;
  EXPECT_TRUE(inserted.empty());
  EXPECT_EQ(inserted.begin(), inserted.end());
  EXPECT_EQ(inserted.lower_bound(0), inserted.end());
}

}  // namespace
}  // namespace zuvok
