// Runs the built zuvok binary with pipes on its standard streams.
#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#ifndef ZUVOK_BINARY
#error "ZUVOK_BINARY must name the built program"
#endif

namespace zuvok::testing {
namespace {

using Clock = std::chrono::steady_clock;

// With O_CLOEXEC the child's spare pipe ends close at exec, while the copies dup2 makes stay open.
// Otherwise the program would hold the write end of its own input and never see it end.
void MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Clamped at 0 because poll takes a negative timeout as no limit at all.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string ZuvokBinary() { return ZUVOK_BINARY; }

void BecomeNobodyIfRoot() {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) return;
  // The groups go first, as setuid gives up the right to change them. _exit leaves the forked
  // child without flushing buffers copied from the test.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

ProgramRun::ProgramRun(const std::string& dir, std::function<void()> child_setup,
                       std::vector<std::string> argv) {
  if (argv.empty()) argv.push_back(ZuvokBinary());
  std::vector<char*> args;
  // These pointers lead into argv's own strings, so argv must not change from here to the exec.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a program that died must not kill the test
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Comes before the exec and child_setup, so a relative command path is looked up from dir, and
    // dir is entered with the test's own rights.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    // A blocked signal stays blocked across exec, so the test's mask is cleared for the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (child_setup) child_setup();
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  // Finish fills in one of these two fields once it has reaped the child. Without this check the
  // signal could go to another process that has since got the same pid.
  if (pid_ > 0 && !result_.exited && result_.signal == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Does one poll round over the open outputs and, if there is input to send, the input pipe. A
// timeout also returns true, so callers must watch their own deadline.
bool ProgramRun::Pump(int timeout_ms, std::string_view* pending_input) {
  pollfd fds[3];
  int count = 0;
  int* sources[2] = {&out_, &err_};
  std::string* sinks[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (*sources[i] >= 0) fds[count++] = {*sources[i], POLLIN, 0};
  }
  bool writing = pending_input && !pending_input->empty() && in_ >= 0;
  if (writing) fds[count++] = {in_, POLLOUT, 0};
  if (count == 0) return false;
  int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
  if (ready <= 0) return true;
  for (int k = 0; k < count; ++k) {
    // A closed pipe sets POLLHUP or POLLERR here without being asked for, so the end of a stream
    // also reaches the read or write below.
    if (!fds[k].revents) continue;
    if (fds[k].fd == in_ && writing) {
      ssize_t n = ::write(in_, pending_input->data(), pending_input->size());
      // The pipe is non-blocking and may take just part of the bytes; the rest waits for the next
      // round.
      if (n > 0) {
        pending_input->remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        pending_input->remove_prefix(pending_input->size());  // the program stopped reading
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[k].fd != *sources[i]) continue;
      char chunk[65536];
      ssize_t n = ::read(*sources[i], chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(*sources[i]);
        *sources[i] = -1;
      }
    }
  }
  return out_ >= 0 || err_ >= 0;
}

void ProgramRun::Write(std::string_view bytes) {
  // Bounds the wait for a program that stays alive but reads nothing.
  auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!bytes.empty() && Clock::now() < deadline) {
    if (!Pump(RemainingMs(deadline), &bytes) && !bytes.empty()) {
      // Both outputs closed: the program is gone and reads no more input.
      return;
    }
  }
}

bool ProgramRun::WaitForOutput(std::string_view suffix, int timeout_ms) {
  return WaitUntil([&] { return result_.out.ends_with(suffix); }, timeout_ms);
}

bool ProgramRun::WaitForOutputHolding(std::string_view text, int timeout_ms) {
  return WaitUntil([&] { return result_.out.find(text) != std::string::npos; }, timeout_ms);
}

bool ProgramRun::WaitForOutputCounting(std::string_view text, size_t count, int timeout_ms) {
  return WaitUntil(
      [&] {
        size_t found = 0;
        // Moving on by one byte counts overlapping matches: "aa" is found twice in "aaa".
        for (size_t at = result_.out.find(text); at != std::string::npos;
             at = result_.out.find(text, at + 1)) {
          ++found;
        }
        return found >= count;
      },
      timeout_ms);
}

bool ProgramRun::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // Asks done() once more, because the last round may have brought the awaited text along with
    // the end of output.
    if (Clock::now() >= deadline || !Pump(RemainingMs(deadline), nullptr)) return done();
  }
  return true;
}

void ProgramRun::Signal(int signal_number) { ::kill(pid_, signal_number); }

ProgramResult ProgramRun::Finish(int timeout_ms) {
  // The program sees the end of its input once this end is closed.
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Pump(RemainingMs(deadline), nullptr)) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      break;
    }
  }
  int status = 0;
  // wait4 gives the usage of this child alone, not a maximum over all the children the test has
  // run.
  rusage usage = {};
  ::wait4(pid_, &status, 0, &usage);
  result_.peak_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result_.exited = true;
    result_.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  return result_;
}

ProgramResult RunZuvok(std::string_view input, int timeout_ms) {
  ProgramRun run(".");
  run.Write(input);
  return run.Finish(timeout_ms);
}

ProgramResult RunZuvokWith(std::vector<std::string> args, std::string_view input,
                           std::function<void()> child_setup) {
  args.insert(args.begin(), ZuvokBinary());
  ProgramRun run(".", std::move(child_setup), args);
  run.Write(input);
  return run.Finish();
}

}  // namespace zuvok::testing
