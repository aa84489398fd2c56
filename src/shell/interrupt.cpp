// The signals the program handles itself: the report printed when the user
// interrupts or quits it, and the file-size limit.
#include "shell/interrupt.h"

#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/console.h"
#include "shell/terminal_mode.h"

namespace zuvok {
namespace {

// Process-wide, set by each InstallSignalHandling: on a terminal the
// report starts on a line of its own, not after the prompt and what was
// typed.
bool report_on_terminal = false;
// Process-wide: said on standard error first when a signal ends the
// process; changed only while the signals are held.
std::string ending_note;

// Only async-signal-safe calls from here on (WriteError is one): the
// signal can arrive anywhere.

uintptr_t InterruptedAddress(void* context) {
  const ucontext_t* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
  (void)machine;
  return 0;
#endif
}

void WriteHexAddress(uintptr_t address) {
  char text[2 + 2 * sizeof address];
  text[0] = '0';
  text[1] = 'x';
  for (size_t i = 0; i < 2 * sizeof address; ++i) {
    unsigned digit = (address >> (4 * (2 * sizeof address - 1 - i))) & 0xfu;
    text[2 + i] = "0123456789abcdef"[digit];
  }
  WriteError(std::string_view(text, sizeof text));
}

// Die by the same signal, so the parent sees how the program ended.
[[noreturn]] void DieBy(int signal_number) {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default action ends the process
}

void SayNote() {
  if (ending_note.empty()) return;
  if (report_on_terminal) WriteError("\n");
  WriteError(ending_note);
}

void ReportAndDie(int signal_number, siginfo_t*, void* context) {
  bool quit = signal_number == SIGQUIT;
  RestoreTerminalSettingsBeforeDeath();  // where the line editor changed them
  SayNote();
  if (report_on_terminal && ending_note.empty()) WriteError("\n");
  WriteError(quit ? "Zuvok zastaveny signalom SIGQUIT (quit) na adrese "
                  : "Zuvok zastaveny signalom SIGINT (interrupt) na adrese ");
  WriteHexAddress(InterruptedAddress(context));
  WriteError("\n");
  WriteError(quit ? "Quit key hit.\n" : "Control-C hit.\n");
  DieBy(signal_number);
}

// SIGTERM ends the process as its default action would, without a report,
// after the note and with the terminal's settings put back.
void Terminate(int signal_number) {
  RestoreTerminalSettingsBeforeDeath();
  SayNote();
  DieBy(signal_number);
}

}  // namespace

void InstallSignalHandling() {
  report_on_terminal = ::isatty(STDERR_FILENO);
  struct sigaction action = {};
  action.sa_sigaction = ReportAndDie;
  action.sa_flags = SA_SIGINFO;
  sigfillset(&action.sa_mask);  // one report, whatever else arrives meanwhile
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  struct sigaction terminate = {};
  terminate.sa_handler = Terminate;
  sigfillset(&terminate.sa_mask);
  sigaction(SIGTERM, &terminate, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void SetEndingNote(std::string note) { ending_note = std::move(note); }

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace zuvok
