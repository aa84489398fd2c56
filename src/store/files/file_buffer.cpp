// The buffer through which a handle reads or writes its file.
#include "store/files/file_buffer.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

// GCC says AddressSanitizer is on by the one macro, clang by the other.
#if defined(__SANITIZE_ADDRESS__)
#define ZUVOK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUVOK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ZUVOK_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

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
namespace {

// Buffers freed are kept for the next that is asked for, as many as a
// line's store has open at once: the knowledge file, its copy and the
// copy writer's two, and the dictionary, whose room is reserved while the
// copy is made. Each of these is freed when the line is stored, and the
// allocator, which cannot give an aligned block from the one just freed,
// grew the heap by a megabyte a line when they were not kept (from 17 to
// 34 MB over twenty lines into a brain of a million). Buffers may be freed
// on another thread.
constexpr size_t kKeptBuffers = 5;

struct KeptBuffers {
  std::mutex mutex;
  std::vector<char*> buffers;
};

// A kept buffer is no one's: AddressSanitizer reports a use of it.
void MarkKept([[maybe_unused]] char* buffer) {
#if defined(ZUVOK_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(buffer, kFileBufferAllocation);
#endif
}

void MarkInUse([[maybe_unused]] char* buffer) {
#if defined(ZUVOK_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(buffer, kFileBufferAllocation);
#endif
}

KeptBuffers& Kept() {
  // Never destroyed, as buffers may be freed at exit; its room is taken at
  // once, so that keeping a buffer, in a deleter, never allocates.
  static KeptBuffers* kept = [] {
    auto* made = new KeptBuffers;
    made->buffers.reserve(kKeptBuffers);
    return made;
  }();
  return *kept;
}

}  // namespace

FileBuffer NewFileBuffer() {
  {
    KeptBuffers& kept = Kept();
    const std::lock_guard lock(kept.mutex);
    if (!kept.buffers.empty()) {
      char* buffer = kept.buffers.back();
      kept.buffers.pop_back();
      MarkInUse(buffer);
      return FileBuffer(buffer);
    }
  }
  auto* buffer = static_cast<char*>(std::aligned_alloc(kFilePageSize, kFileBufferAllocation));
  if (!buffer) throw std::bad_alloc();
  return FileBuffer(buffer);
}

void FreeFileBuffer::operator()(char* buffer) const {
  KeptBuffers& kept = Kept();
  {
    const std::lock_guard lock(kept.mutex);
    if (kept.buffers.size() < kKeptBuffers) {
      kept.buffers.push_back(buffer);
      MarkKept(buffer);
      return;
    }
  }
  std::free(buffer);
}

}  // namespace zuvok
