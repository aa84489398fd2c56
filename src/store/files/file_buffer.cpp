// The buffer through which a handle reads or writes its file.
#include "store/files/file_buffer.h"

#include <cstdlib>
#include <new>

namespace zuvok {

// The kernel copies file data to and from a page-aligned buffer several
// times faster than to one at an odd offset, which is what malloc gives
// for large blocks.
//
// The data files are read through read() into this buffer, not mapped:
// a scan of a knowledge file of 100 MiB in the page cache (bench/map_or_read,
// medians of 15 runs) took 27.5 ms by read(), 37.5 ms through a mapping of
// the whole file with MADV_SEQUENTIAL, which also puts its 100 MiB in the
// resident set, and 29.3 ms through mappings of 1 MiB in turn (31.1 ms with
// MAP_POPULATE); from tmpfs 30.8, 40.2, 32.1 and 33.4 ms. With the copy as
// well (scan and write 100 MiB on a tmpfs, 4 runs), read() took 82 to
// 101 ms and mappings of 4 MiB 72 to 114 ms: no gain out of the noise. So
// read() stays, with a resident set bounded by this buffer.
FileBuffer NewFileBuffer() {
  auto* buffer = static_cast<char*>(std::aligned_alloc(kFilePageSize, kFileBufferAllocation));
  if (!buffer) throw std::bad_alloc();
  return FileBuffer(buffer);
}

void FreeFileBuffer::operator()(char* buffer) const { std::free(buffer); }

}  // namespace zuvok
