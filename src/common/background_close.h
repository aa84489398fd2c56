// Closing a descriptor without waiting for it.
#pragma once

namespace zuvok {

// Closes fd on a thread of its own that receives no signals, and returns at
// once. The last close of a file that no name leads to any more frees its
// pages and its blocks: for a file of a hundred megabytes the kernel takes
// tens of milliseconds, which nobody need wait for. Where no thread can be
// started, fd is closed here. fd must not be used again.
void CloseInBackground(int fd);

}  // namespace zuvok
