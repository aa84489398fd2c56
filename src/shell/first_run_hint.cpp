// The hint for a newcomer at a terminal, in a directory without data files.
#include "shell/first_run_hint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/console.h"
#include "store/keys.h"

namespace zuvok {
namespace {

constexpr std::string_view kHint =
    "zuvok: tu este nie je databaza; vytvoris ju prikazom rewrite a odpovedou ano\n"
    "zuvok: no database here yet; type rewrite, then ano, to create the data files\n"
    "zuvok: koniec / quit: q alebo / or Ctrl-D\n";

bool KnowledgeFileMissing() {
  struct stat status;
  return ::stat("zuvok.dat", &status) != 0 && errno == ENOENT;
}

}  // namespace

FirstRunHint::FirstRunHint(bool learning)
    : at_terminal_(learning && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
  if (at_terminal_ && KnowledgeFileMissing()) WriteError(kHint);
}

void FirstRunHint::AfterSentence(std::string_view line) {
  if (!at_terminal_ || repeated_ || WordsOf(line).empty() || !KnowledgeFileMissing()) return;
  repeated_ = true;
  WriteError(kHint);
}

}  // namespace zuvok
