// The settings of the terminal that the line editor changes while it reads,
// kept so that the program never leaves the terminal changed: not at its
// end, not when a signal ends it, and not while Control-Z has stopped it.
#pragma once

namespace zuvok {

// Keeps the settings of the terminal on fd as they are now and installs the
// handling of SIGTSTP (the terminal's settings while the program is
// stopped) and SIGWINCH (a new size). At the exit of the process they are
// put back.
void KeepTerminalSettings(int fd);

// Puts the kept settings back, drops the handling of SIGTSTP and SIGWINCH
// and forgets the settings.
void RestoreTerminalSettings();

// The same for a signal handler that ends the process: only
// async-signal-safe calls. Does nothing when no settings are kept.
void RestoreTerminalSettingsBeforeDeath();

// Whether the terminal changed its size, or the program was continued after
// a stop, since the last call: the editor then draws its line anew.
bool TakeTerminalChange();

}  // namespace zuvok
