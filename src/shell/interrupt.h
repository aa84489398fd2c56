// The signals the program handles itself.
#pragma once

#include <csignal>

namespace zuvok {

// Makes SIGINT and SIGQUIT print a two-line report on standard error (the
// signal and the code address where it arrived, then "Control-C hit." or
// "Quit key hit.") and then end the process by that same signal. SIGXFSZ is
// ignored: a write past the file-size limit then fails like a write to a
// full disk, and the data files are left whole.
void InstallSignalHandling();

// While alive, holds back the signals that end the process at a user's or
// another program's request (SIGINT, SIGQUIT, SIGTERM, SIGHUP), so that
// the data files being written are finished first: an append of several
// writes is never cut between them. A signal that came meanwhile arrives
// when this ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace zuvok
