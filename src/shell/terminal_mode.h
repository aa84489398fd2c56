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

// What befell the terminal since the last call, when the editor draws its
// line anew: nothing, a new size (the terminal rewraps what it shows), or
// the program was continued after a stop (the cursor stands where the
// shell left it, after its own lines). A continue told wins over a resize.
enum class TerminalChange { kNone, kResized, kContinued };
TerminalChange TakeTerminalChange();

}  // namespace zuvok
