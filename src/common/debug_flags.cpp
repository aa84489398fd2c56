// The trace switch shared by the whole program.
#include "common/debug_flags.h"

namespace zuvok {

bool DebugEnabled = false;

}  // namespace zuvok
