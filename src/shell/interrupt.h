// The report printed when the user interrupts or quits the program.
#pragma once

namespace zuvok {

// Makes SIGINT and SIGQUIT print a two-line report on standard error (the
// signal and the code address where it arrived, then "Control-C hit." or
// "Quit key hit.") and then end the process by that same signal.
void InstallInterruptReport();

}  // namespace zuvok
