// The words of a typed line, and the words that lines of the data files
// name, as their readers see them.
#include "store/keys.h"

namespace zuvok {

namespace {

constexpr size_t kShortestWord = 3;

}  // namespace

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

std::string_view TextBeforeColon(std::string_view text) {
  size_t colon = text.find(':');
  return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
}

std::string_view LineKey(std::string_view line) {
  // Most lines that are not answers are key lines, with the '*' first.
  if (line.starts_with('-') || (!line.starts_with('*') && line.find('*') == std::string_view::npos))
    return line;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  return line.substr(1, colon - 1);
}

}  // namespace zuvok
