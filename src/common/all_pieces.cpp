// Writing a descriptor's pieces of output whole.
#include "common/all_pieces.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zuvok {

int WriteAllPieces(int fd, std::span<iovec> pieces, int64_t& written) {
  int error = 0;
  for (size_t first = 0;;) {
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
    if (first == pieces.size()) break;
    // writev takes at most IOV_MAX pieces at a time.
    const int count = static_cast<int>(std::min(pieces.size() - first, static_cast<size_t>(IOV_MAX)));
    ssize_t n = ::writev(fd, pieces.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk, a size limit or an I/O error.
      error = n < 0 ? errno : EIO;
      break;
    }
    written += n;
    // On past the pieces written whole, and into the one written in part.
    for (auto left = static_cast<size_t>(n); left > 0;) {
      iovec& piece = pieces[first];
      const size_t taken = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      left -= taken;
      if (piece.iov_len == 0) ++first;
    }
  }
  return error;
}

}  // namespace zuvok
