// Times a conversation line by line, for the benchmarks:
//   dialogue [--pause MS] DIR LINES ZUVOK [ARG...]
// Starts ZUVOK in DIR with pipes for its standard input and output, gives
// the name "Bench", and then, for each line of the file LINES, writes the
// line and waits for the output: the time from the write to the first byte
// that follows it (the reply, or the prompt when there is none), and to the
// next prompt "Bench >" (the line stored). Prints one line per typed line:
// "REPLY_SECONDS PROMPT_SECONDS", and at the end "rss KIB", the peak
// resident memory of the program. Ends it with "q". With --pause, waits MS
// milliseconds after each prompt before the next line, as a person typing
// does: what the program does after the prompt is then done.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "Bench >";

void WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) {
      std::perror("write");
      std::exit(1);
    }
    at += static_cast<size_t>(n);
  }
}

// Reads until the output read since the call ends with the prompt; the
// time of the first byte goes to first.
void AwaitPrompt(int fd, Clock::time_point& first) {
  std::string seen;
  bool any = false;
  char buffer[65536];
  while (seen.size() < kPrompt.size() ||
         seen.compare(seen.size() - kPrompt.size(), kPrompt.size(), kPrompt) != 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr, "dialogue: the program ended before its prompt\n");
      std::exit(1);
    }
    if (!any) {
      first = Clock::now();
      any = true;
    }
    seen.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int pause_ms = 0;
  if (argc > 2 && std::string(argv[1]) == "--pause") {
    pause_ms = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: dialogue DIR LINES ZUVOK [ARG...]\n");
    return 2;
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(argv[2]);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(argv[1]) != 0) _exit(127);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  Clock::time_point first;
  WriteAll(to_child[1], "Bench\n");
  AwaitPrompt(from_child[0], first);
  for (const std::string& line : lines) {
    if (pause_ms > 0) usleep(static_cast<useconds_t>(pause_ms) * 1000);
    const Clock::time_point sent = Clock::now();
    WriteAll(to_child[1], line + "\n");
    AwaitPrompt(from_child[0], first);
    const Clock::time_point prompt = Clock::now();
    std::printf("%.6f %.6f\n", std::chrono::duration<double>(first - sent).count(),
                std::chrono::duration<double>(prompt - sent).count());
  }
  WriteAll(to_child[1], "q\n");
  close(to_child[1]);
  char buffer[4096];
  while (read(from_child[0], buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("rss %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
