// Runs the built zuvok binary with pipes on its standard streams.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvok::testing {

struct ProgramResult {
  std::string out;
  std::string err;
  bool exited = false;
  int exit_status = -1;   // when exited
  int signal = 0;         // when killed by a signal
  long peak_rss_kib = 0;  // the child's peak resident memory
};

// One run of the program in a directory. Output is collected all the time,
// so writing a long script never blocks on a full output pipe.
class ProgramRun {
 public:
  // child_setup runs in the child just before exec (for resource limits).
  // argv is the command, the built zuvok without arguments by default.
  explicit ProgramRun(const std::string& dir, std::function<void()> child_setup = {},
                      std::vector<std::string> argv = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Writes all the bytes to the program's standard input.
  void Write(std::string_view bytes);
  // Waits until standard output ends with suffix; false on timeout or when
  // the program closed its output first.
  bool WaitForOutput(std::string_view suffix, int timeout_ms = 20000);
  // Waits until standard output holds text anywhere: what the program
  // prints next may follow it in the same read.
  bool WaitForOutputHolding(std::string_view text, int timeout_ms = 20000);
  // Waits until standard output holds text count times or more.
  bool WaitForOutputCounting(std::string_view text, size_t count, int timeout_ms = 20000);
  void Signal(int signal_number);
  // Closes standard input, reads both outputs to their end and waits for
  // the process; kills it after timeout_ms.
  ProgramResult Finish(int timeout_ms = 60000);

  const std::string& out() const { return result_.out; }

 private:
  // Moves output into result_ for up to timeout_ms; false when both
  // outputs have ended.
  bool Pump(int timeout_ms, std::string_view* pending_input);
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ProgramResult result_;
};

// The path of the built zuvok.
std::string ZuvokBinary();

// For a ProgramRun's child_setup: as root, become the user nobody, whom
// permission bits stop; as any other user, stay. A program that nobody is
// to run must lie where nobody may run it (a copy in the test's directory).
void BecomeNobodyIfRoot();

// Runs the program in the current directory on the whole input.
ProgramResult RunZuvok(std::string_view input, int timeout_ms = 60000);

// Runs the program with the arguments in the current directory on the
// whole input; child_setup as for ProgramRun.
ProgramResult RunZuvokWith(std::vector<std::string> args, std::string_view input = "",
                           std::function<void()> child_setup = {});

}  // namespace zuvok::testing
