// The line editor at a pseudo-terminal: a child process edits lines there
// and hands them back through a pipe, and the test types the keys, each
// line's once the editor draws its prompt.
#include "shell/line_editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace zuvok {
namespace {

constexpr std::string_view kPrompt = "Jano >";
constexpr int kNoTerminal = 77;

// In the child: edits count lines at the terminal slave, writing each line's
// size and bytes to out.
[[noreturn]] void EditLines(const char* slave_name, int out, size_t count) {
  ::setsid();
  const int slave = ::open(slave_name, O_RDWR);
  if (slave < 0 || ::dup2(slave, STDIN_FILENO) < 0 || ::dup2(slave, STDOUT_FILENO) < 0) ::_exit(1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  LineEditor editor;
  if (!editor.Open("xterm")) ::_exit(kNoTerminal);
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    if (editor.ReadLine(kPrompt, line) != LineEditor::Outcome::kLine) ::_exit(2);
    editor.RememberLastLine();
    const uint64_t size = line.size();
    if (::write(out, &size, sizeof size) != sizeof size ||
        ::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ::_exit(3);
    }
  }
  editor.Close();
  ::_exit(0);
}

// Reads what the editor draws until it has drawn the prompt times times in
// all; false when that takes longer than a few seconds.
bool AwaitPrompts(int master, std::string& drawn, size_t times) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    size_t seen = 0;
    for (size_t at = drawn.find(kPrompt); at != std::string::npos; at = drawn.find(kPrompt, at + 1)) ++seen;
    if (seen >= times) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd wait = {master, POLLIN, 0};
    if (::poll(&wait, 1, 100) > 0) {
      char bytes[4096];
      const ssize_t n = ::read(master, bytes, sizeof bytes);
      if (n <= 0) return false;
      drawn.append(bytes, static_cast<size_t>(n));
    }
  }
}

// Types each line's keys at a new terminal of 24 rows, after its prompt,
// and returns the lines that the editor handed out.
std::vector<std::string> LinesEditedFrom(const std::vector<std::string>& keys, unsigned short columns = 200) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return {};
  }
  // By default wide enough for every line on one screen.
  winsize window = {};
  window.ws_row = 24;
  window.ws_col = columns;
  ::ioctl(master, TIOCSWINSZ, &window);
  int lines[2];
  if (::pipe(lines) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const std::string slave_name = ::ptsname(master);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(lines[0]);
    ::close(master);
    EditLines(slave_name.c_str(), lines[1], keys.size());
  }
  ::close(lines[1]);
  std::vector<std::string> edited;
  // The next line the editor handed out, false at the pipe's end.
  auto take_line = [&] {
    uint64_t size = 0;
    if (::read(lines[0], &size, sizeof size) != sizeof size) return false;
    std::string line(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(lines[0], line.data() + got, size - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    edited.push_back(line);
    return true;
  };
  std::string drawn;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Between the Enter and the line handed out, libedit gives the terminal
    // its own line editing for a moment: the keys of the next line wait
    // for the line before it.
    if (i > 0 && !take_line()) break;
    if (!AwaitPrompts(master, drawn, i + 1)) {
      ADD_FAILURE() << "no prompt for line " << i;
      break;
    }
    // The keys come once the editor has the terminal's own editing off,
    // which it turns off after the prompt.
    termios settings;
    while (::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ICANON)) ::usleep(1000);
    for (size_t at = 0; at < keys[i].size(); at += 512) {
      // In pieces, each read before the next comes, so that the terminal's
      // buffer never overflows; what is drawn meanwhile is read on.
      const std::string_view piece = std::string_view(keys[i]).substr(at, 512);
      if (::write(master, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      for (int waiting = 1; waiting > 0;) {
        int in_queue = 0;
        ::ioctl(master, TIOCOUTQ, &in_queue);
        waiting = in_queue;
        pollfd wait = {master, POLLIN, 0};
        if (::poll(&wait, 1, 5) > 0) {
          char bytes[4096];
          const ssize_t n = ::read(master, bytes, sizeof bytes);
          if (n > 0) drawn.append(bytes, static_cast<size_t>(n));
        }
      }
    }
  }
  while (take_line()) {
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(lines[0]);
  ::close(master);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTerminal) {
    ADD_FAILURE() << "this system has no description of the terminal type xterm";
  }
  return edited;
}

constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B";

TEST(LineEditor, UpAndDownKeepTheLineBeingEditedWholeAndWhatWasCut) {
  // libedit's own history keys kept 1024 characters of the line being
  // edited while a remembered one was shown (the rest came back as NULs),
  // and left out a blank at the end of a line.
  const std::string long_line(3000, 'b');
  const std::string long_wide = [] {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "\xc4\x8d";  // c with caron, 2 bytes
    return text;
  }();
  struct Case {
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {"ahoj\r", "ahoj"},
      {long_line + std::string(kUp) + std::string(kDown) + "\r", long_line},
      // Up twice, past the oldest line, then back down to the one typed.
      {long_wide + std::string(kUp) + std::string(kUp) + std::string(kUp) + std::string(kDown) +
           std::string(kDown) + std::string(kDown) + "\r",
       long_wide},
      // The remembered lines themselves, newest first (a line the same as
      // the newest is not remembered twice).
      {"x" + std::string(kUp) + "\r", long_wide},
      {std::string(kUp) + std::string(kUp) + "\r", long_line},
      {std::string(kUp) + std::string(kUp) + std::string(kUp) + std::string(kUp) + "\r", "ahoj"},
      // What was cut last stays what Control-Y puts back.
      {"ab\x01\x0bx" + std::string(kUp) + std::string(kDown) + "\x19\r", "xab"},
      // A blank at the end stays, in a line remembered and in the one being
      // edited (libedit's own moves left it out).
      {"koniec \r", "koniec "},
      {std::string(kUp) + "\r", "koniec "},
      {"x " + std::string(kUp) + std::string(kDown) + "\r", "x "},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) keys.push_back(c.keys);
  const std::vector<std::string> lines = LinesEditedFrom(keys);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], cases[i].line) << "line " << i << " (" << lines[i].size() << " bytes)";
  }
}

TEST(LineEditor, ControlYPutsBackWhatWasCutLastHoweverLongTheLine) {
  // libedit's own Control-Y put nothing back where the line would outgrow
  // the buffer it had (1024 characters at first).
  const std::string a600(600, 'a'), b3000(3000, 'b');
  struct Case {
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {a600 + "\x01\x0b" + a600 + "\x19\r", a600 + a600},
      {b3000 + "\x15x\x19\x19\r", "x" + b3000 + b3000},
      // Control-K at the end cuts nothing; Control-W at the start and Delete
      // at the end fail and keep what was cut before.
      {"ab cd\x0b\x19\r", "ab cd"},
      {"ab cd\x17\x01\x17\x05\x1b[3~\x19\x19\r", "ab cdcd"},
      // Delete, Control-D and Escape d cut too; Backspace does not.
      {"abc\x01\x1b[3~\x05\x7f\x19\r", "ba"},
      {"abc\x01\x04\x05\x19\r", "bca"},
      {"ahoj svet\x01\x1b"
       "d\x05 \x19\r",
       " svet ahoj"},
      {"ahoj svet\x1b\x7f" + b3000 + "\x19\r", "ahoj " + b3000 + "svet"},
      // What was cut in an earlier line, into a long one.
      {a600 + "\x19\r", a600 + "svet"},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) keys.push_back(c.keys);
  const std::vector<std::string> lines = LinesEditedFrom(keys);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], cases[i].line) << "line " << i << " (" << lines[i].size() << " bytes)";
  }
}

TEST(LineEditor, KeysTypedAheadAfterAMoveInALineLongerThanTheScreen) {
  // libedit takes a cursor moved below the rows it shows for one on them:
  // the next key at the end of such a line wrote past its display
  // (SIGSEGV). The keys come in one go, so that the editor does not draw
  // the line itself between them.
  const std::string e_acute = "\xc3\xa9";
  std::string long_wide;
  for (int i = 0; i < 1250; ++i) long_wide += e_acute;
  const std::string long_line(1650, 'a');
  struct Case {
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {long_wide + "\x1b[1~a\x05 aaaaaaaaa\r", "a" + long_wide + " aaaaaaaaa"},
      {long_line + "\x1b[HZ\x1b[FZaZaaa\r", "Z" + long_line + "ZaZaaa"},
      {long_line + "\x01\x1b[D\x1b[C\x1b[C\x06\x05" + long_line + "\r", long_line + long_line},
      {long_wide + "\x1b[D\x1b[D\x1b[C\x1b[Cxy\x1b"
                   "bz\r",
       "z" + long_wide + "xy"},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) keys.push_back(c.keys);
  const std::vector<std::string> lines = LinesEditedFrom(keys, 30);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], cases[i].line) << "line " << i << " (" << lines[i].size() << " bytes)";
  }
}

}  // namespace
}  // namespace zuvok
