// The trace switch shared by the whole program.
#pragma once

namespace zuvok {

// True while the user has tracing on ("debug on"); the dictionary and the
// learning code then print their trace lines on standard output.
extern bool DebugEnabled;

}  // namespace zuvok
