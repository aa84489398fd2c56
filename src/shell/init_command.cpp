// --init: the data files of a new directory.
#include "shell/init_command.h"

#include <string_view>

#include "common/console.h"
#include "shell/interrupt.h"
#include "store/data_files_lock.h"
#include "store/file_presence.h"
#include "store/file_set.h"

namespace zuvok {
namespace {

constexpr std::string_view kAllThere = "zuvok: the data files are there already; none was changed\n";

}  // namespace

int RunInit() {
  InstallSignalHandling();
  BindDataFiles();
  DataFilesMade made;
  {
    const std::optional<WriteLock> lock = TakeWriteLock();
    // Files made without the lock that others hold could race their
    // writers; the refusal was told, and so is each file in the way.
    if (!lock) {
      ReportUnusableDataFiles();
      return 1;
    }
    SignalsHeld held;
    if (!RecoverDataFiles(*lock)) {
      ReportUnusableDataFiles();
      return 1;
    }
    made = MakeMissingDataFiles(*lock);
  }
  if (made == DataFilesMade::kAllThere) WriteError(kAllThere);
  return made == DataFilesMade::kFailed ? 1 : 0;
}

}  // namespace zuvok
