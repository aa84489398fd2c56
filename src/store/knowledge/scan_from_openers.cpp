// The reply scan of one word, run from the lines that can make it eligible.
#include "store/knowledge/scan_from_openers.h"

#include <utility>
#include <vector>

namespace zuvok {

void ScanFromOpeners(ReplyScan& scan, const FileAsChanged& file, std::span<const Opener> openers) {
  // The inserted lines that open the scan, by their offset and their place
  // among the lines inserted there.
  std::vector<std::pair<uint64_t, size_t>> inserted_openers;
  if (file.inserted_stars) {
    for (const auto& [offset, lines] : file.inserted) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (scan.Opens(lines[i])) inserted_openers.emplace_back(offset, i);
      }
    }
  }
  // The lines inserted at offset, found from next, the first place at or
  // after the offset before: a scan goes forward line by line, and looks
  // the places up only where it starts.
  InsertedLines::const_iterator next = file.inserted.end();
  auto inserted_at = [&](uint64_t offset) -> InsertedLines::Lines {
    while (next != file.inserted.end() && (*next).offset < offset) ++next;
    if (next == file.inserted.end() || (*next).offset != offset) return {};
    return (*next).lines;
  };
  auto opener = openers.begin();
  auto inserted_opener = inserted_openers.begin();
  // The next line of the file as changed: inserted line number done at
  // offset at, once those are all scanned the file's line at at.
  uint64_t at = 0;
  size_t done = 0;
  for (;;) {
    // Not eligible: on to the next line that opens the scan, a line of the
    // file or an inserted one (those at an offset come before the line
    // that begins there).
    while (opener != openers.end() && opener->begin < at) ++opener;
    while (
        inserted_opener != inserted_openers.end() &&
        (inserted_opener->first < at || (inserted_opener->first == at && inserted_opener->second < done))) {
      ++inserted_opener;
    }
    const bool file_first = opener != openers.end() && (inserted_opener == inserted_openers.end() ||
                                                        opener->begin < inserted_opener->first);
    if (file_first) {
      at = opener->end;
      done = 0;
      ++opener;
    } else if (inserted_opener != inserted_openers.end()) {
      at = inserted_opener->first;
      done = inserted_opener->second + 1;
      ++inserted_opener;
    } else {
      return;
    }
    scan.Open();
    next = file.inserted.lower_bound(at);
    // Eligible: line after line until a reply is printed.
    for (;;) {
      const InsertedLines::Lines here = inserted_at(at);
      for (; done < here.size() && scan.eligible(); ++done) scan.ScanLine(here[done]);
      if (!scan.eligible()) break;
      if (at >= file.stop) return;  // eligible at the end: the blocks go on
      const Line& line = file.lines.LineAt(at);
      if (line.end <= at) return;  // a read error ends the file
      scan.ScanLine(line.text);
      at = line.end;
      done = 0;
      if (!scan.eligible()) break;
    }
  }
}

}  // namespace zuvok
