// The signals the program handles itself.
#pragma once

namespace zuvok {

// Makes SIGINT and SIGQUIT print a two-line report on standard error (the
// signal and the code address where it arrived, then "Control-C hit." or
// "Quit key hit.") and then end the process by that same signal. SIGXFSZ is
// ignored: a write past the file-size limit then fails like a write to a
// full disk, and the data files are left whole.
void InstallSignalHandling();

}  // namespace zuvok
