// Writing a descriptor's pieces of output whole.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <span>

namespace zuvok {

// Writes pieces to fd at its offset, in order, going on after short writes
// and EINTR, and adds the bytes written to written. Returns 0, or the error
// of the write that failed (EIO for one that wrote nothing), after which
// nothing more is written. The pieces are used up as they are written.
int WriteAllPieces(int fd, std::span<iovec> pieces, int64_t& written);

}  // namespace zuvok
