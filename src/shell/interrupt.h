// The signals the program handles itself.
#pragma once

#include <csignal>
#include <string>

namespace zuvok {

// Makes SIGINT and SIGQUIT print a two-line report on standard error (the
// signal and the code address where it arrived, then "Control-C hit." or
// "Quit key hit.") and then end the process by that same signal. SIGXFSZ is
// ignored: a write past the file-size limit then fails like a write to a
// full disk, and the data files are left whole. SIGTERM ends the process
// as by default, without a report. Both put the terminal's settings back
// first, where the line editor changed them.
void InstallSignalHandling();

// Sets the text said on standard error, on a line of its own, before the
// report when SIGINT, SIGQUIT or SIGTERM ends the process; empty (the
// start) for none. Called only while a SignalsHeld is alive, so that a
// signal never finds the text half changed.
void SetEndingNote(std::string note);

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
