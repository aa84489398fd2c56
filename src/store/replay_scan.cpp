// The reply scan of one word, run from the lines that can make it eligible.
#include "store/replay_scan.h"

namespace zuvok {

void ScanFromOpeners(ReplyScan& scan, const FileAsChanged& file, std::span<const Opener> openers) {
  const bool answer_opens = !file.answers.empty() && scan.Opens(file.answer);
  auto copies_at = [&](uint64_t offset) -> uint32_t {
    auto found = file.answers.find(offset);
    return found == file.answers.end() ? 0 : found->second;
  };
  auto opener = openers.begin();
  // The next line of the file as changed: copy number done of the answer
  // at offset at, once those are all scanned the file's line at at.
  uint64_t at = 0;
  uint32_t done = 0;
  for (;;) {
    // Not eligible: on to the next line that opens the scan, a line of the
    // file or a copy of the answer (the copies at an offset come before the
    // line that begins there).
    while (opener != openers.end() && opener->begin < at) ++opener;
    bool copy_opens = false;
    uint64_t copy_at = 0;
    if (answer_opens) {
      if (done < copies_at(at)) {
        copy_opens = true;
        copy_at = at;
      } else if (auto after = file.answers.upper_bound(at); after != file.answers.end()) {
        copy_opens = true;
        copy_at = after->first;
      }
    }
    if (opener != openers.end() && (!copy_opens || opener->begin < copy_at)) {
      at = opener->end;
      done = 0;
      ++opener;
    } else if (copy_opens) {
      done = copy_at == at ? done + 1 : 1;
      at = copy_at;
    } else {
      return;
    }
    scan.Open();
    // Eligible: line after line until a reply is printed.
    for (;;) {
      for (const uint32_t copies = copies_at(at); done < copies && scan.eligible(); ++done) {
        scan.ScanLine(file.answer);
      }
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
