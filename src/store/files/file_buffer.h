// The buffer through which a handle reads or writes its file.
#pragma once

#include <cstddef>
#include <memory>

#include "common/line_reader.h"

namespace zuvok {

// The size of each read and of the pending output.
inline constexpr size_t kFileBufferSize = 1024 * 1024;
// The kernel's page: reads and writes that start on its boundaries are the
// fastest.
inline constexpr size_t kFilePageSize = 4096;
// What a buffer holds: a read, and in front of it the start of a line that
// the read continues (LineReader::kCarry).
inline constexpr size_t kFileBufferAllocation = LineReader::kCarry + kFileBufferSize;

// A page-aligned buffer of kFileBufferAllocation bytes. An open handle has
// one, which its reading side or its writing side uses, never both at
// once; a CopyWriter has the second buffer of each side. A few buffers
// freed are kept for the next ones, on any thread; under AddressSanitizer
// a kept buffer is poisoned, so that a use after its free is caught as it
// would be without keeping. Allocation throws std::bad_alloc where it
// fails.
struct FreeFileBuffer {
  void operator()(char* buffer) const;
};
using FileBuffer = std::unique_ptr<char[], FreeFileBuffer>;
FileBuffer NewFileBuffer();

}  // namespace zuvok
