// Whether a scan of a file from the page cache is faster through read()
// into a buffer, as the program reads its data files, or through mmap:
//   map_or_read FILE [RUNS]
// Each run scans FILE four ways, one after the other, each in a process
// of its own: read() of 1 MiB at a time into a page-aligned buffer, behind
// 64 KiB kept for a line's start, as the program's reader does; mmap of the
// whole file with MADV_SEQUENTIAL; mmap of 1 MiB windows in turn, each
// with MADV_SEQUENTIAL and unmapped when passed, which keeps the mapped
// pages, and so the resident set, as small as the buffer; and those windows
// mapped with MAP_POPULATE, without a fault per page. The scan is the
// one every window gets from the reader when no line holds a needle: a
// memchr for a CR and one for the needle's rarest byte, neither there, and
// a count of the key lines' '*'. Prints the median milliseconds of each way
// and its largest peak RSS.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr size_t kCarry = 64 * 1024;
constexpr size_t kBuffer = 1024 * 1024;

long Scan(const char* bytes, size_t size) {
  long found = std::memchr(bytes, '\r', size) != nullptr;
  found += std::memchr(bytes, '\x01', size) != nullptr;
  const char* end = bytes + size;
  for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(at, '*', end - at))); ++at) ++found;
  return found;
}

long ByRead(int fd, size_t) {
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kCarry + kBuffer));
  long found = 0;
  for (ssize_t n; (n = read(fd, buffer + kCarry, kBuffer)) > 0;) found += Scan(buffer + kCarry, n);
  std::free(buffer);
  return found;
}

long ByWholeMap(int fd, size_t size) {
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) std::exit(1);
  madvise(map, size, MADV_SEQUENTIAL);
  long found = Scan(static_cast<const char*>(map), size);
  munmap(map, size);
  return found;
}

long InWindows(int fd, size_t size, int flags) {
  long found = 0;
  for (size_t at = 0; at < size; at += kBuffer) {
    size_t length = std::min(kBuffer, size - at);
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | flags, fd, static_cast<off_t>(at));
    if (map == MAP_FAILED) std::exit(1);
    madvise(map, length, MADV_SEQUENTIAL);
    found += Scan(static_cast<const char*>(map), length);
    munmap(map, length);
  }
  return found;
}

long ByWindows(int fd, size_t size) { return InWindows(fd, size, 0); }

long ByPopulatedWindows(int fd, size_t size) { return InWindows(fd, size, MAP_POPULATE); }

double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

// Milliseconds of one scan in a child process, and the child's peak RSS.
std::pair<double, long> Measured(const char* path, long (*way)(int, size_t)) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path, O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) _exit(1);
    double start = Seconds();
    long found = way(fd, static_cast<size_t>(status.st_size));
    double took = (Seconds() - start) * 1e3;
    if (found < 0 || write(pipe_fds[1], &took, sizeof took) != sizeof took) _exit(1);
    _exit(0);
  }
  close(pipe_fds[1]);
  double took = -1;
  if (read(pipe_fds[0], &took, sizeof took) != sizeof took) std::exit(1);
  close(pipe_fds[0]);
  int status;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child || status != 0) std::exit(1);
  return {took, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_or_read FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  struct Way {
    const char* name;
    long (*scan)(int, size_t);
    std::vector<double> ms;
    long rss = 0;
  };
  Way ways[] = {{"read() into the buffer", ByRead, {}},
                {"mmap of the whole file", ByWholeMap, {}},
                {"mmap of 1 MiB windows", ByWindows, {}},
                {"the same, MAP_POPULATE", ByPopulatedWindows, {}}};
  for (Way& way : ways) Measured(argv[1], way.scan);  // the file is in the page cache from here on
  for (int run = 0; run < runs; ++run) {
    for (Way& way : ways) {
      auto [ms, rss] = Measured(argv[1], way.scan);
      way.ms.push_back(ms);
      way.rss = std::max(way.rss, rss);
    }
  }
  for (Way& way : ways) {
    std::sort(way.ms.begin(), way.ms.end());
    std::printf("%-24s %8.2f ms  (%.2f .. %.2f)  peak RSS %ld KiB\n", way.name, way.ms[way.ms.size() / 2],
                way.ms.front(), way.ms.back(), way.rss);
  }
  return 0;
}
