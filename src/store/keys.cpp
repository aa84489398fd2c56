// The words that lines of the data files name, as their readers see them.
#include "store/keys.h"

namespace zuvok {

std::string_view TextBeforeColon(std::string_view text) {
  size_t colon = text.find(':');
  return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
}

std::string_view LineKey(std::string_view line) {
  if (line.starts_with('-') || line.find('*') == std::string_view::npos) return line;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  return line.substr(1, colon - 1);
}

}  // namespace zuvok
