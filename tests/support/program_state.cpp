// Putting the program's process-wide state back between tests.
#include "support/program_state.h"

#include "common/console.h"
#include "common/debug_flags.h"
#include "common/random.h"
#include "store/durable/file_set.h"

namespace zuvok::testing {

void ResetProgramState() {
  DebugEnabled = false;
  BindDataFiles();
  ResetConsoleState();
  SetRandomStateForTest(0);
  UseKernelCopyForTest(true);
}

}  // namespace zuvok::testing
