// Closing without waiting: the descriptor does get closed, by then or soon.
#include "common/background_close.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace zuvok {
namespace {

// The write end of a pipe closed in the background: its reader meets the
// end of the input.
TEST(BackgroundClose, ClosesTheDescriptor) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  CloseInBackground(ends[1]);
  pollfd reader = {ends[0], POLLIN, 0};
  ASSERT_EQ(::poll(&reader, 1, 10000), 1) << "not closed within 10 s";
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);
}

}  // namespace
}  // namespace zuvok
