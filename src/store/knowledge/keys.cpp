// The rules of the data files' lines, which every reader asks.
#include "store/knowledge/keys.h"

namespace zuvok {

std::vector<std::string_view> WordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::string_view rest = line;;) {
    size_t blank = rest.find(' ');
    std::string_view piece = rest.substr(0, blank);
    if (piece.size() >= kShortestWord) words.push_back(piece);
    if (blank == std::string_view::npos) return words;
    rest.remove_prefix(blank + 1);
  }
}

std::optional<std::string_view> MarkedKeyOf(std::string_view line) {
  const size_t mark = line.find(kKeyMark);
  if (mark == std::string_view::npos) return std::nullopt;
  return KeyAfterMark(line.substr(mark + 1));
}

std::optional<std::string_view> KeyLineWord(std::string_view line) {
  if (IsAnswerLine(line)) return std::nullopt;
  return MarkedKeyOf(line);
}

std::string_view LineKey(std::string_view line) {
  // Most lines that are not answers are key lines, with the '*' first.
  if (IsAnswerLine(line) || (!line.starts_with(kKeyMark) && line.find(kKeyMark) == std::string_view::npos))
    return line;
  size_t colon = line.find(kWordEnd);
  if (colon == std::string_view::npos || colon < 2) return {};
  return line.substr(1, colon - 1);
}

}  // namespace zuvok
