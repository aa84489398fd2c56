// --init: the data files of a new directory.
#include "shell/init_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "shell/interrupt.h"
#include "store/durable/file_presence.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"

namespace zuvok {
namespace {

constexpr std::string_view kAllThere = "zuvok: the data files are there already; none was changed\n";

// What is typed is private, as a shell's history is: the files made are
// for their owner alone (what the umask leaves of 0600).
constexpr mode_t kPrivate = 077;

// "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string listed;
  for (size_t i = 0; i < names.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return listed;
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

}  // namespace

int RunInit() {
  InstallSignalHandling();
  BindDataFiles();
  DataFilesMade made;
  std::vector<std::string> names;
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
    const mode_t umask_before = ::umask(kPrivate);
    ::umask(umask_before | kPrivate);
    made = MakeMissingDataFiles(*lock, &names);
    ::umask(umask_before);
  }
  if (made == DataFilesMade::kAllThere) WriteError(kAllThere);
  if (!names.empty() && ::isatty(STDERR_FILENO)) {
    WriteError("zuvok: made " + Listed(names) + " in " + WorkingDirectory() + ", for their owner only\n");
  }
  return made == DataFilesMade::kFailed ? 1 : 0;
}

}  // namespace zuvok
