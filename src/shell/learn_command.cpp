// --learn: a whole text learned as a conversation would learn it.
#include "shell/learn_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/console.h"
#include "common/line_input.h"
#include "shell/conversation.h"
#include "shell/dialogue_input.h"
#include "shell/interrupt.h"
#include "store/data_files_lock.h"
#include "store/file_presence.h"
#include "store/file_set.h"
#include "store/text_learning.h"

namespace zuvok {
namespace {

constexpr std::string_view kReadingTheTerminal = "zuvok: reading the lines typed here until Ctrl-D\n";

// The lines of a regular file, for the progress; nothing for a pipe.
std::optional<size_t> CountLines(int fd) {
  size_t lines = 0;
  char last = '\n';
  std::vector<char> buffer(1 << 20);
  for (off_t at = ::lseek(fd, 0, SEEK_CUR);;) {
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (const char* p = buffer.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', buffer.data() + n - p))); ++p) {
      ++lines;
    }
    last = buffer[static_cast<size_t>(n) - 1];
    at += n;
  }
  return lines + (last != '\n');
}

// The lines of all the inputs, when every one is a regular file.
std::optional<size_t> CountAllLines(const std::vector<std::string>& inputs) {
  std::optional<size_t> total = 0;
  for (const std::string& name : inputs) {
    // Only a regular file is opened to be counted: opened and closed, a
    // FIFO would lose its writer.
    struct stat status;
    bool regular = name == "-" ? ::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)
                               : ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    int fd = !regular ? -1 : name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<size_t> lines = fd >= 0 ? CountLines(fd) : std::nullopt;
    total = total && lines ? std::optional<size_t>(*total + *lines) : std::nullopt;
    if (fd > STDIN_FILENO) ::close(fd);
  }
  return total;
}

// The progress of --learn on a terminal: lines read and learned, of how
// many when the inputs are files, and the rate, in the status line of
// standard error. Hidden while the lines are typed at the terminal, which
// it would overwrite.
class Progress {
 public:
  explicit Progress(std::optional<size_t> total) : shown_(::isatty(STDERR_FILENO)), total_(total) {}

  void Hide(bool hidden) { hidden_ = hidden; }
  void Read() {
    ++read_;
    if (shown_ && !hidden_ && Clock::now() - last_shown_ > std::chrono::milliseconds(250)) Show();
  }
  void Learned(size_t lines) {
    learned_ += lines;
    if (shown_ && !hidden_) Show();
  }
  void Finish() {
    if (!shown_) return;
    double seconds = Seconds();
    char line[160];
    std::snprintf(line, sizeof line, "zuvok: learned %zu lines in %.1f s, %.0f lines/s", learned_, seconds,
                  learned_ / (seconds > 0 ? seconds : 1));
    ShowErrorStatus(line);
    EndErrorStatus();
  }

 private:
  using Clock = std::chrono::steady_clock;

  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  void Show() {
    last_shown_ = Clock::now();
    std::string of = total_ ? " of " + std::to_string(*total_) : std::string();
    char line[160];
    std::snprintf(line, sizeof line, "zuvok: %zu%s lines read, %zu learned, %.0f lines/s", read_, of.c_str(),
                  learned_, read_ / std::max(Seconds(), 0.001));
    ShowErrorStatus(line);
  }

  const bool shown_;
  bool hidden_ = false;
  const std::optional<size_t> total_;
  size_t read_ = 0;
  size_t learned_ = 0;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_shown_ = start_;
};

// Stores a batch under the lock of the data files, so that a conversation there
// waits for the batch, never for the whole text.
bool StoreBatch(TextLearning& batch, Progress& progress) {
  size_t lines = batch.lines();
  const std::optional<WriteLock> lock = TakeWriteLock();
  SignalsHeld held;
  if (!lock || !RecoverDataFiles(*lock) || !batch.Store(*lock)) return false;
  progress.Learned(lines);
  return true;
}

}  // namespace

int RunLearn(const std::vector<std::string>& files) {
  InstallSignalHandling();
  BindDataFiles();
  if (!CheckDataFilesAccess({&KnowledgeFile, &DictionaryFile}, DataFileAccess::kReadAndWrite)) return 1;
  const std::vector<std::string> inputs = files.empty() ? std::vector<std::string>{"-"} : files;
  Progress progress(::isatty(STDERR_FILENO) ? CountAllLines(inputs) : std::nullopt);
  TextLearning batch;
  bool told_untyped = false;
  for (const std::string& name : inputs) {
    int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      StoreBatch(batch, progress);  // the lines before it stay learned
      ReportProblem(name, std::strerror(error));
      return 1;
    }
    LineInput input(fd);
    // Lines typed at a terminal: said so first, no progress over them, and
    // only typed text learned, as in a conversation.
    const bool typed = ::isatty(fd);
    if (typed) WriteError(kReadingTheTerminal);
    progress.Hide(typed);
    std::string_view line;
    while (input.ReadLine(line)) {
      progress.Read();
      if (IsCommandWord(line)) continue;
      if (typed && HoldsControlBytes(line)) {
        if (!told_untyped) WriteError(kUntypedLineReport);
        told_untyped = true;
        continue;
      }
      if (batch.Add(line)) continue;
      if (!StoreBatch(batch, progress)) return 1;
      batch.Add(line);  // the first line of a batch always fits
    }
    if (typed && input.unfinished()) WriteError("\n");
    if (fd != STDIN_FILENO) ::close(fd);
    if (input.error() != 0) {
      StoreBatch(batch, progress);
      ReportProblem(name == "-" ? "standard input" : name, std::strerror(input.error()));
      return 1;
    }
  }
  if (!StoreBatch(batch, progress)) return 1;
  progress.Finish();
  return 0;
}

}  // namespace zuvok
