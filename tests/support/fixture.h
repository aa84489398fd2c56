// The fixture of the tests that run the program's code in the test process.
#pragma once

#include <gtest/gtest.h>

#include "support/program_state.h"
#include "support/scratch.h"

namespace zuvok::testing {

// Each test in a fresh directory, with the program's state reset.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramState(); }

  ScratchDir dir_;
};

}  // namespace zuvok::testing
