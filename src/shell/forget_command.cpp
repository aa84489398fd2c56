// --forget: the removal of a stored answer.
#include "shell/forget_command.h"

#include <unistd.h>

#include <string>

#include "common/console.h"
#include "shell/exit_status.h"
#include "shell/interrupt.h"
#include "store/durable/file_presence.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"
#include "store/learning/forgetting.h"

namespace zuvok {
namespace {

// What a user at a terminal reads; a script gets the number alone.
std::string Removed(long count) {
  if (!::isatty(STDOUT_FILENO)) return std::to_string(count);
  if (count == 0) return "no answer removed";
  return std::to_string(count) + (count == 1 ? " answer removed" : " answers removed");
}

}  // namespace

int RunForget(std::string_view sentence) {
  InstallSignalHandling();
  BindDataFiles();
  if (!CheckDataFilesAccess({&KnowledgeFile}, DataFileAccess::kReadAndWrite)) return 1;
  long removed;
  {
    const std::optional<WriteLock> lock = TakeWriteLock();
    SignalsHeld held;
    removed = lock && RecoverDataFiles(*lock) ? ForgetAnswer(*lock, sentence) : -1;
  }
  if (removed < 0) return 1;
  WriteOutLine(Removed(removed));
  return StatusAfterOutput(removed > 0 ? 0 : 1);
}

}  // namespace zuvok
