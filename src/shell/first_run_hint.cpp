// The hint for a newcomer at a terminal, in a directory that knows nothing
// yet.
#include "shell/first_run_hint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/console.h"
#include "store/durable/file_set.h"
#include "store/knowledge/keys.h"

namespace zuvok {
namespace {

// Judges by the knowledge file's presence and size whether a user at a terminal needs guidance,
// and writes it to standard error. The constructor looks once and speaks at once; AfterSentence
// looks again after each sentence that holds a word, until it has told of one lost line. Both stay
// silent when at_terminal_ is false, which a conversation that does not learn also makes it.
constexpr std::string_view kNoFiles =
    "zuvok: tu este nie je databaza; vytvoris ju prikazom rewrite a odpovedou ano\n"
    "zuvok: no database here yet; type rewrite, then ano (yes), to create the data files\n";
constexpr std::string_view kFirstConversation =
    "zuvok: \"Kto ma to budi ?\" sa pyta na tvoje meno; Zuvok sa nauci kazdy riadok, ktory napises\n"
    "zuvok: \"Kto ma to budi ?\" (\"Who is waking me up?\") asks your name; Zuvok learns every line you "
    "type\n"
    "zuvok: koniec / quit: q alebo / or Ctrl-D; viac / more: zuvok --help\n";
constexpr std::string_view kLineLost =
    "zuvok: tento riadok sa neulozil: tu nie je databaza (rewrite a ano ju vytvori)\n"
    "zuvok: this line was not stored: there are no data files here (rewrite, then ano, makes them)\n";

enum class Knowledge { kMissing, kEmpty, kHeld };

Knowledge KnowledgeHere() {
  struct stat status;
  // A failure other than ENOENT, such as EACCES, counts as held, so that no hint calls a file
  // missing when that is not known.
  if (::stat(kKnowledgeFileName, &status) != 0)
    return errno == ENOENT ? Knowledge::kMissing : Knowledge::kHeld;
  return status.st_size == 0 ? Knowledge::kEmpty : Knowledge::kHeld;
}

}  // namespace

FirstRunHint::FirstRunHint(bool learning)
    : at_terminal_(learning && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
  if (!at_terminal_) return;
  const Knowledge knowledge = KnowledgeHere();
  // A missing file gets both texts, an empty one only the second.
  if (knowledge == Knowledge::kMissing) WriteError(kNoFiles);
  if (knowledge != Knowledge::kHeld) WriteError(kFirstConversation);
}

void FirstRunHint::AfterSentence(std::string_view line) {
  if (!at_terminal_ || told_lost_ || WordsOf(line).empty() || KnowledgeHere() != Knowledge::kMissing) return;
  told_lost_ = true;
  WriteError(kLineLost);
}

}  // namespace zuvok
