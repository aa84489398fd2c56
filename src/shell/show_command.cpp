// --show WORD: what is stored for one word.
#include "shell/show_command.h"

#include <cstdint>
#include <optional>
#include <string>

#include "common/console.h"
#include "shell/exit_status.h"
#include "shell/interrupt.h"
#include "store/durable/file_presence.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"
#include "store/inventory/inventory.h"

namespace zuvok {
namespace {

// The kind's group, and the kind behind it.
std::string KindText(std::optional<WordKind> kind) {
  if (!kind) return "new (not in the dictionary)";
  return std::string(NameOf(GroupOf(*kind))) + " (kind " + std::to_string(*kind) + ")";
}

std::string AnswersText(uint64_t answers) {
  if (answers == 0) return "no answers";
  return std::to_string(answers) + (answers == 1 ? " answer" : " answers");
}

}  // namespace

int RunShow(std::string_view word) {
  InstallSignalHandling();
  BindDataFiles();
  std::optional<WordKind> kind;
  // The answers wait in memory until the lock is given up, so that a
  // conversation never waits for a reader of the output.
  std::string answers;
  uint64_t count = 0;
  {
    const ReadLock lock = TakeReadLock();
    if (!CheckDataFilesAccess({&KnowledgeFile, &DictionaryFile}, DataFileAccess::kRead)) return 1;
    bool read = false;
    kind = DictionaryKindOf(word, read);
    if (!read) return 1;
    if (!ReadAnswersOf(word, [&](std::string_view answer) {
          answers.append(answer).append("\n");
          ++count;
        })) {
      return 1;
    }
  }
  std::string heading(word);
  heading.append(": ").append(KindText(kind)).append(", ").append(AnswersText(count));
  WriteOutLine(heading);
  WriteOut(answers);
  return StatusAfterOutput(count > 0 ? 0 : 1);
}

}  // namespace zuvok
