// Runs a command with its standard input from a file and its output thrown
// away, and prints its wall-clock seconds and peak resident memory (KiB):
//   measure [--pipe] INPUT DIR COMMAND [ARG...]
// A small launcher, so that the peak memory is the command's own and not
// that of a large parent it was forked from. With --pipe the input comes
// through a pipe that a writer of its own fills as fast as the command
// reads it, as `cat INPUT | COMMAND` does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Copies input into output until the end or an error; a closed reader ends
// it too.
void CopyAll(int input, int output) {
  static char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(input, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(output, buffer + done, got - done);
      if (put <= 0) return;
      done += put;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool piped = argc > 1 && std::strcmp(argv[1], "--pipe") == 0;
  if (piped) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure [--pipe] INPUT DIR COMMAND [ARG...]\n");
    return 2;
  }
  int ends[2] = {-1, -1};
  if (piped && pipe(ends) != 0) return 127;
  auto start = std::chrono::steady_clock::now();
  pid_t writer = -1;
  if (piped) {
    writer = fork();
    if (writer == 0) {
      close(ends[0]);
      int input = open(argv[1], O_RDONLY);
      if (input < 0) _exit(127);
      CopyAll(input, ends[1]);
      _exit(0);
    }
  }
  pid_t child = fork();
  if (child == 0) {
    int input = piped ? ends[0] : open(argv[1], O_RDONLY);
    int output = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0 || chdir(argv[2]) != 0) _exit(127);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    if (piped) {
      close(ends[0]);
      close(ends[1]);
    }
    execv(argv[3], argv + 3);
    _exit(127);
  }
  if (piped) {
    close(ends[0]);
    close(ends[1]);
  }
  int status = 0;
  rusage usage = {};
  wait4(child, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (piped) waitpid(writer, nullptr, 0);
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
