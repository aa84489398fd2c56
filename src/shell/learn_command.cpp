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
#include "shell/learn_resumption.h"
#include "store/durable/file_presence.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"
#include "store/learning/text_learning.h"

namespace zuvok {
namespace {

constexpr std::string_view kReadingTheTerminal =
    "zuvok: reading the lines typed here until Ctrl-D; command words such as q are not learned\n";
constexpr std::string_view kCommandWordTyped = ": a command word, not learned; Ctrl-D ends the lines\n";

// One input of --learn, checked before any is learned.
struct Input {
  std::string name;   // as given: "-" for standard input
  std::string shown;  // as the user sees it from where Zuvok was started
  bool regular = false;
  // Open from the check on, for standard input and for what is no regular
  // file (a FIFO opened twice would lose its writer); a regular file is
  // opened again when its turn comes, so that any number of them can be
  // given.
  int fd = -1;
};

// The path of name as seen from where the user started Zuvok: inside the
// directory of -C, when there is one.
std::string Shown(const std::string& name, const std::string& directory) {
  if (name == "-") return "standard input";
  if (directory.empty() || name.starts_with('/')) return name;
  return directory + (directory.ends_with('/') ? "" : "/") + name;
}

// Opens each input to see that it can be read; reports the first that
// cannot (by the path tried) and returns false, with every input closed.
bool CheckInputs(std::vector<Input>& inputs) {
  for (Input& input : inputs) {
    int fd = input.name == "-" ? STDIN_FILENO : ::open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    int error = fd < 0 ? errno : ::fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error == 0) input.regular = S_ISREG(status.st_mode);
    if (error != 0 || (input.regular && fd != STDIN_FILENO)) {
      if (fd > STDIN_FILENO) ::close(fd);
      fd = -1;
    }
    input.fd = fd;
    if (error != 0) {
      ReportProblem(input.shown, std::strerror(error));
      for (Input& each : inputs) {
        if (each.fd > STDIN_FILENO) ::close(each.fd);
      }
      return false;
    }
  }
  return true;
}

// The lines of a regular file from where its descriptor stands.
size_t CountLines(int fd) {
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

// The lines of all the inputs, for the progress, when every one is a
// regular file; nothing otherwise.
std::optional<size_t> CountAllLines(const std::vector<Input>& inputs) {
  size_t total = 0;
  for (const Input& input : inputs) {
    if (!input.regular) return std::nullopt;
    int fd = input.name == "-" ? STDIN_FILENO : ::open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    total += CountLines(fd);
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

// How far the inputs are learned, and what to say of it if a signal ends
// the process.
class Reached {
 public:
  Reached(const std::vector<Input>& inputs, const std::string& directory) : directory_(directory) {
    for (const Input& input : inputs) {
      names_.push_back(input.name);
      shown_.push_back(input.shown);
    }
    SignalsHeld held;
    SetEndingNote(ResumptionNote(names_, shown_, directory_, stored_));
  }

  // A line of the current input was read and dealt with.
  void Line() { ++reading_.lines; }
  // The current input has ended.
  void InputEnded() { reading_ = {reading_.input + 1, 0}; }
  // Where the line being read starts: every line before it is in the
  // batch in hand, stored before it, or passed over.
  LearnedPosition Before() const { return reading_; }
  // The batch in hand, holding the lines up to upto, was stored; signals
  // are held.
  void Stored(const LearnedPosition& upto) {
    stored_ = upto;
    SetEndingNote(ResumptionNote(names_, shown_, directory_, stored_));
  }

 private:
  const std::string directory_;
  std::vector<std::string> names_;
  std::vector<std::string> shown_;
  LearnedPosition reading_;
  LearnedPosition stored_;
};

// Stores a batch under the lock of the data files, so that a conversation there
// waits for the batch, never for the whole text. The batch holds the lines
// up to upto; the note said on an ending signal says so as soon as it is
// stored.
bool StoreBatch(TextLearning& batch, Progress& progress, Reached& reached, const LearnedPosition& upto) {
  size_t lines = batch.lines();
  const std::optional<WriteLock> lock = TakeWriteLock();
  SignalsHeld held;
  if (!lock || !RecoverDataFiles(*lock) || !batch.Store(*lock)) return false;
  reached.Stored(upto);
  progress.Learned(lines);
  return true;
}

}  // namespace

int RunLearn(const std::vector<std::string>& files, const std::string& directory) {
  InstallSignalHandling();
  BindDataFiles();
  if (!CheckDataFilesAccess({&KnowledgeFile, &DictionaryFile}, DataFileAccess::kReadAndWrite)) return 1;
  std::vector<Input> inputs;
  for (const std::string& name : files.empty() ? std::vector<std::string>{"-"} : files) {
    inputs.push_back({name, Shown(name, directory)});
  }
  if (!CheckInputs(inputs)) return 1;
  // Said from here on, while the lines are counted too, which takes a
  // while for a large text.
  Reached reached(inputs, directory);
  Progress progress(::isatty(STDERR_FILENO) ? CountAllLines(inputs) : std::nullopt);
  TextLearning batch;
  bool told_untyped = false;
  for (Input& each : inputs) {
    int fd = each.fd >= 0 ? each.fd : ::open(each.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {  // removed or changed since it was checked
      int error = errno;
      StoreBatch(batch, progress, reached, reached.Before());  // the lines before it stay learned
      ReportProblem(each.shown, std::strerror(error));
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
      if (IsCommandWord(line)) {
        if (typed) WriteError("zuvok: " + std::string(line) + std::string(kCommandWordTyped));
      } else if (typed && HoldsControlBytes(line)) {
        if (!told_untyped) WriteError(kUntypedLineReport);
        told_untyped = true;
      } else if (!batch.Add(line)) {
        if (!StoreBatch(batch, progress, reached, reached.Before())) return 1;
        batch.Add(line);  // the first line of a batch always fits
      }
      reached.Line();
    }
    if (typed && input.unfinished()) WriteError("\n");
    if (fd != STDIN_FILENO) ::close(fd);
    if (input.error() != 0) {
      StoreBatch(batch, progress, reached, reached.Before());
      ReportProblem(each.shown, std::strerror(input.error()));
      return 1;
    }
    reached.InputEnded();
  }
  if (!StoreBatch(batch, progress, reached, reached.Before())) return 1;
  progress.Finish();
  return 0;
}

}  // namespace zuvok
