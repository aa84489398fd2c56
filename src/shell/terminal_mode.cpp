// The terminal's settings, kept while the line editor changes them.
#include "shell/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace zuvok {
namespace {

// Process-wide: the terminal whose settings are kept (-1 for none) and
// those settings. A signal handler reads them, so they are set before the
// descriptor is published and never changed while it is.
std::atomic<int> kept_fd{-1};
termios kept_settings;
volatile sig_atomic_t terminal_resized = 0;
volatile sig_atomic_t terminal_continued = 0;
bool exit_handler_installed = false;

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // The rest of the program is not written for interrupted calls; the
  // editor's wait for a key (poll) returns early whatever this flag says.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void NoteResize(int) { terminal_resized = 1; }

// Control-Z: the terminal goes back to its own settings while the program
// is stopped, and to the editor's when the program goes on.
void StopWithTerminalRestored(int signal_number) {
  int saved_errno = errno;
  int fd = kept_fd.load();
  termios editing;
  bool changed = fd >= 0 && ::tcgetattr(fd, &editing) == 0;
  if (changed) ::tcsetattr(fd, TCSADRAIN, &kept_settings);
  SetHandler(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &unblock, nullptr);
  SetHandler(signal_number, StopWithTerminalRestored);
  if (changed) ::tcsetattr(fd, TCSADRAIN, &editing);
  terminal_continued = 1;
  errno = saved_errno;
}

}  // namespace

void KeepTerminalSettings(int fd) {
  if (::tcgetattr(fd, &kept_settings) != 0) return;
  kept_fd.store(fd);
  if (!exit_handler_installed) {
    exit_handler_installed = std::atexit(RestoreTerminalSettings) == 0;
  }
  terminal_resized = 0;
  terminal_continued = 0;
  SetHandler(SIGTSTP, StopWithTerminalRestored);
  SetHandler(SIGWINCH, NoteResize);
}

void RestoreTerminalSettings() {
  int fd = kept_fd.exchange(-1);
  if (fd < 0) return;
  SetHandler(SIGTSTP, SIG_DFL);
  SetHandler(SIGWINCH, SIG_DFL);
  ::tcsetattr(fd, TCSADRAIN, &kept_settings);
}

void RestoreTerminalSettingsBeforeDeath() {
  int fd = kept_fd.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &kept_settings);
}

TerminalChange TakeTerminalChange() {
  const bool resized = terminal_resized != 0;
  terminal_resized = 0;
  if (terminal_continued != 0) {
    terminal_continued = 0;
    return TerminalChange::kContinued;
  }
  return resized ? TerminalChange::kResized : TerminalChange::kNone;
}

}  // namespace zuvok
