// The least that the I/O of an answered word costs, for the benchmarks:
//   floor DIR WORD...
// For each word, in DIR: reads zuvok.dat through, finding every key line's
// '*' with memchr, copies the file by the kernel into a new file, makes that
// durable (fdatasync), renames it over the old one and makes the rename
// durable (fsync of DIR), as a safe replacement of a file must. No
// dictionary, no insertion, no line rules. Given one argument per typed
// line, it is the floor of a line: one read and one copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: floor DIR WORD...\n");
    return 2;
  }
  constexpr size_t kBuffer = 1 << 20;
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kBuffer));
  long keys = 0;
  for (int i = 2; i < argc; ++i) {
    int in = open("zuvok.dat", O_RDONLY);
    struct stat status;
    if (in < 0 || fstat(in, &status) != 0) return 1;
    for (ssize_t n; (n = read(in, buffer, kBuffer)) > 0;) {
      const char* end = buffer + n;
      for (const char* at = buffer;
           (at = static_cast<const char*>(memchr(at, '*', static_cast<size_t>(end - at)))); ++at) {
        ++keys;
      }
    }
    int out = open("zaloz.dat", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) return 1;
    for (loff_t at = 0; at < status.st_size;) {
      if (copy_file_range(in, &at, out, nullptr, static_cast<size_t>(status.st_size - at), 0) <= 0) return 1;
    }
    if (fdatasync(out) != 0) return 1;
    close(out);
    close(in);
    if (rename("zaloz.dat", "zuvok.dat") != 0) return 1;
    int dir = open(".", O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) return 1;
    close(dir);
  }
  std::printf("%ld\n", keys);
  return 0;
}
