// The command line: a conversation without arguments, or one of the
// options.
#include "shell/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "shell/conversation.h"
#include "shell/dialogue_input.h"
#include "shell/interrupt.h"
#include "store/data_file.h"
#include "store/data_files_lock.h"
#include "store/file_set.h"
#include "store/file_system.h"
#include "store/forgetting.h"
#include "store/text_learning.h"

namespace zuvok {
namespace {

constexpr std::string_view kUsage =
    "Usage: zuvok [--no-edit]\n"
    "       zuvok --learn [FILE...]\n"
    "       zuvok --forget SENTENCE\n"
    "       zuvok --help | --version\n"
    "\n"
    "Converses in Slovak (without diacritics), learns every line typed and\n"
    "answers with sentences that its users once typed.\n"
    "\n"
    "Command words, each a whole line of the conversation:\n"
    "  q           quit\n"
    "  debug on    trace the dictionary lines read and the sentences stored\n"
    "  debug off   stop tracing\n"
    "  credits     print the author line and the contact address\n"
    "  rewrite     empty the data files, after the answer ano or a\n"
    "\n"
    "Options:\n"
    "  --no-edit          converse without line editing at a terminal\n"
    "  --learn [FILE...]  learn every line of each FILE, or of standard input,\n"
    "                     as if typed in a conversation, printing no replies\n"
    "  --forget SENTENCE  remove every stored answer that is exactly SENTENCE\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Files, in the current directory:\n"
    "  dicdt.dat  the dictionary of learned words\n"
    "  zuvok.dat  the knowledge file, the sentences stored for each word\n"
    "  zaloz.dat  where the knowledge file is rewritten\n"
    "  temp.dat   a name the program keeps for itself\n"
    "\n"
    "See zuvok(1) for the whole story.\n";

constexpr std::string_view kReadingTheTerminal = "zuvok: reading the lines typed here until Ctrl-D\n";

// Ends an option's output: status 1 if it could not be written.
int Finished(int status) {
  if (OutputError() == 0) return status;
  ReportProblem("write error", std::strerror(OutputError()));
  return 1;
}

// Both data files must be there, readable and writable, before a text is
// learned or an answer forgotten; a directory without them is told how
// to make them.
bool DataFilesReady(bool dictionary_too) {
  for (DataFile* file : {&KnowledgeFile, &DictionaryFile}) {
    if (file == &DictionaryFile && !dictionary_too) continue;
    file->OpenForReading();
    int error = file->error();
    if (error == 0) MayWrite(file->name(), error);
    file->Shut();
    if (error == ENOENT) {
      ReportProblem(
          file->name(),
          "no such file; the command rewrite of a conversation, answered ano, makes the data files");
      return false;
    }
    if (error != 0) {
      ReportProblem(file->name(), ErrorText(error));
      return false;
    }
  }
  return true;
}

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

// Stores a batch under the directory's lock, so that a conversation there
// waits for the batch, never for the whole text.
bool StoreBatch(TextLearning& batch, Progress& progress) {
  size_t lines = batch.lines();
  DataFilesLock lock;
  SignalsHeld held;
  if (!batch.Store()) return false;
  progress.Learned(lines);
  return true;
}

int RunLearn(const std::vector<std::string>& names) {
  InstallSignalHandling();
  BindDataFiles();
  if (!DataFilesReady(true)) return 1;
  std::vector<std::string> inputs = names.empty() ? std::vector<std::string>{"-"} : names;
  std::optional<size_t> total = 0;
  if (::isatty(STDERR_FILENO)) {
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
  }
  Progress progress(total);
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
    ConsoleInput input(fd);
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
      if (!batch.Fits(line) && !StoreBatch(batch, progress)) return 1;
      batch.Add(line);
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

int RunForget(std::string_view sentence) {
  InstallSignalHandling();
  BindDataFiles();
  if (!DataFilesReady(false)) return 1;
  long removed;
  {
    DataFilesLock lock;
    SignalsHeld held;
    removed = ForgetAnswer(sentence);
  }
  if (removed < 0) return 1;
  WriteOutLine(std::to_string(removed));
  return Finished(removed > 0 ? 0 : 1);
}

int UsageError(std::string_view problem) {
  WriteError("zuvok: " + std::string(problem) + "\nTry 'zuvok --help' for more information.\n");
  return 2;
}

int UnknownArgument(std::string_view argument) {
  return UsageError("unrecognized argument '" + std::string(argument) + "'");
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  OpenClosedStandardStreams();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) RunConversation();
  if (args[0] == "--no-edit") {
    if (args.size() > 1) return UnknownArgument(args[1]);
    RunConversation(false);
  }
  std::string_view option = args[0];
  if (option == "--help" || option == "-h") {
    if (args.size() > 1) return UnknownArgument(args[1]);
    WriteOut(kUsage);
    return Finished(0);
  }
  if (option == "--version" || option == "-V") {
    if (args.size() > 1) return UnknownArgument(args[1]);
    WriteOutLine("zuvok " ZUVOK_VERSION);
    return Finished(0);
  }
  if (option == "--learn") return RunLearn(std::vector<std::string>(args.begin() + 1, args.end()));
  if (option == "--forget") {
    if (args.size() < 2) return UsageError("option '--forget' needs a SENTENCE");
    if (args.size() > 2) return UnknownArgument(args[2]);
    return RunForget(args[1]);
  }
  return UnknownArgument(option);
}

}  // namespace zuvok
