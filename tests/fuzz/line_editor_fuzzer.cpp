// Fuzzes the line editor at a pseudo-terminal: the editor's standard input
// and output are the terminal, and a second thread types and reads what is
// drawn. A byte picks the terminal's width (a narrow one makes long lines
// wrap), one whether the keys are chosen from a table or typed as raw
// bytes, then a field (up to a NUL) is the prompt, of any bytes; the rest
// are the keys. From the table (printable ASCII, UTF-8 characters, bytes
// that are no UTF-8, a character repeated into a long line, moves, deletes,
// cuts and Control-Y, Control-T, Control-L, Control-V, the history, Tab
// and function keys that do nothing, escape sequences that arrive cut into
// pieces) the lines handed out must be what a model of a line and its cursor says, byte for byte;
// raw bytes must never crash the editor or make it read or write past a
// buffer. The keys of a line are typed only while the editor reads that
// line, as a user types them, and each line ends with Enter (or Control-D
// on an empty line, which ends the input).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "shell/line_editor.h"

namespace {

using zuvok::fuzzing::Check;

int master_fd = -1;

// Once a process: standard input and output become a pseudo-terminal that
// hands every byte to the program (no signal keys, no flow control, no
// translation of CR), in a UTF-8 locale.
void OpenTerminal() {
  if (master_fd >= 0) return;
  int slave;
  Check(::openpty(&master_fd, &slave, nullptr, nullptr, nullptr) == 0);
  termios settings;
  Check(::tcgetattr(slave, &settings) == 0);
  settings.c_iflag &= ~(IXON | IXOFF | ISTRIP | INLCR | IGNCR | ICRNL);
  for (int key : {VINTR, VQUIT, VSUSP, VSTART, VSTOP}) settings.c_cc[key] = _POSIX_VDISABLE;
  Check(::tcsetattr(slave, TCSANOW, &settings) == 0);
  Check(::dup2(slave, STDIN_FILENO) == STDIN_FILENO && ::dup2(slave, STDOUT_FILENO) == STDOUT_FILENO);
  ::close(slave);
  ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK);
  ::setenv("LC_ALL", "C.UTF-8", 1);
}

// A line as the user sees it: its characters (the bytes of each) and the
// cursor.
struct Model {
  std::vector<std::string> line;
  size_t cursor = 0;

  std::string Bytes() const {
    std::string bytes;
    for (const std::string& character : line) bytes += character;
    return bytes;
  }
};

// The history as the editor keeps it: the newest first, no line twice in a
// row, no empty line.
struct History {
  std::vector<std::vector<std::string>> lines;
  void Remember(const std::vector<std::string>& line) {
    if (!line.empty() && (lines.empty() || lines.front() != line)) lines.insert(lines.begin(), line);
  }
};

struct Key {
  std::string bytes;
  enum Action {
    kInsert,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kBackspace,
    kDelete,
    kKillToEnd,
    kKillToStart,
    kKillWordBefore,
    kYank,
    kTranspose,
    kNothing,
    kUp,
    kDown,
    kEnter,
    kEndOrDelete,
  } action;
};

// The keys of the table; kInsert keys are one character each.
const Key kKeys[] = {
    {"a", Key::kInsert},
    {"Z", Key::kInsert},
    {" ", Key::kInsert},
    {"~", Key::kInsert},
    {"\xc4\x8d", Key::kInsert},
    {"\xc3\xa9", Key::kInsert},
    {"\xe2\x82\xac", Key::kInsert},
    {"\xf0\x9d\x84\x9e", Key::kInsert},
    {"\xff", Key::kInsert},
    {"\xfe", Key::kInsert},
    {"\x1b[D", Key::kLeft},
    {"\x02", Key::kLeft},
    {"\x1bOD", Key::kLeft},
    {"\x1b[C", Key::kRight},
    {"\x06", Key::kRight},
    {"\x1b[H", Key::kHome},
    {"\x01", Key::kHome},
    {"\x1b[1~", Key::kHome},
    {"\x1b[F", Key::kEnd},
    {"\x05", Key::kEnd},
    {"\x1b[4~", Key::kEnd},
    {"\x7f", Key::kBackspace},
    {"\x08", Key::kBackspace},
    {"\x1b[3~", Key::kDelete},
    {"\x0b", Key::kKillToEnd},
    {"\x15", Key::kKillToStart},
    {"\x0c", Key::kNothing},
    {"\t", Key::kNothing},
    {"\x1b[Z", Key::kNothing},
    {"\x1bOP", Key::kNothing},
    {"\x1b[15~", Key::kNothing},
    {"\x1bx", Key::kNothing},
    {"\x1b[A", Key::kUp},
    {"\x10", Key::kUp},
    {"\x1b[B", Key::kDown},
    {"\x0e", Key::kDown},
    {"\r", Key::kEnter},
    {"\n", Key::kEnter},
    {"\x04", Key::kEndOrDelete},
    // Control-V and the control character it puts in the line.
    {"\x16\x01", Key::kInsert},
    {"\x16\x09", Key::kInsert},
    {"\x16\x7f", Key::kInsert},
    {"\x17", Key::kKillWordBefore},
    {"\x1b\x7f", Key::kKillWordBefore},
    {"\x19", Key::kYank},
    {"\x14", Key::kTranspose},
};

// Whether a character belongs to a word, for Control-W: a letter or digit,
// or one of *?_-.[]~= (as libedit has it).
bool InWord(const std::string& character) {
  if (character.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(character[0]);
    return std::isalnum(c) ||
           (c != 0 && std::string_view("*?_-.[]~=").find(static_cast<char>(c)) != std::string_view::npos);
  }
  return character == "\xc4\x8d" || character == "\xc3\xa9";  // the table's letters
}

// Applies key to the model; returns false where the editor would beep and
// the model cannot say what follows (the key is then not typed). killed:
// what was cut last, in any line.
bool Apply(const Key& key, Model& model, const History& history, int& event, std::vector<std::string>& saved,
           std::vector<std::string>& killed) {
  auto cut = [&](size_t from, size_t to) {
    killed.assign(model.line.begin() + static_cast<long>(from), model.line.begin() + static_cast<long>(to));
    model.line.erase(model.line.begin() + static_cast<long>(from),
                     model.line.begin() + static_cast<long>(to));
    model.cursor = from;
  };
  auto recall = [&](int to) {
    if (event == 0) saved = model.line;
    event = to;
    model.line = event == 0 ? saved : history.lines[event - 1];
    model.cursor = model.line.size();
  };
  switch (key.action) {
    case Key::kInsert: {
      std::string character = key.bytes[0] == '\x16' ? key.bytes.substr(1) : key.bytes;
      model.line.insert(model.line.begin() + static_cast<long>(model.cursor++), character);
      return true;
    }
    case Key::kLeft:
      if (model.cursor > 0) --model.cursor;
      return true;
    case Key::kRight:
      if (model.cursor < model.line.size()) ++model.cursor;
      return true;
    case Key::kHome:
      model.cursor = 0;
      return true;
    case Key::kEnd:
      model.cursor = model.line.size();
      return true;
    case Key::kBackspace:
      if (model.cursor > 0) model.line.erase(model.line.begin() + static_cast<long>(--model.cursor));
      return true;
    case Key::kDelete:
    case Key::kEndOrDelete:  // libedit keeps the character as cut
      if (model.cursor >= model.line.size()) return false;
      cut(model.cursor, model.cursor + 1);
      return true;
    case Key::kKillToEnd:
      cut(model.cursor, model.line.size());
      return true;
    case Key::kKillToStart:
      cut(0, model.cursor);
      return true;
    case Key::kKillWordBefore: {
      if (model.cursor == 0) return true;  // nothing, and nothing cut
      size_t from = model.cursor;
      while (from > 0 && !InWord(model.line[from - 1])) --from;
      while (from > 0 && InWord(model.line[from - 1])) --from;
      cut(from, model.cursor);
      return true;
    }
    case Key::kYank:  // however long the line grows
      model.line.insert(model.line.begin() + static_cast<long>(model.cursor), killed.begin(), killed.end());
      model.cursor += killed.size();
      return true;
    case Key::kTranspose:  // the characters before and under the cursor, or the last two
      if (model.cursor == 0 || model.line.size() < 2) return false;
      if (model.cursor < model.line.size()) ++model.cursor;
      std::swap(model.line[model.cursor - 2], model.line[model.cursor - 1]);
      return true;
    case Key::kNothing:
      return true;
    case Key::kUp:  // past the oldest line, or below the newest, nothing
      if (event < static_cast<int>(history.lines.size())) recall(event + 1);
      return true;
    case Key::kDown:
      if (event > 0) recall(event - 1);
      return true;
    case Key::kEnter:
      return true;
  }
  return false;
}

// What the typist does for one line: the bytes, and the line the model
// expects (nullopt: the end of the input).
struct TypedLine {
  std::string bytes;
  bool end = false;
  std::string expected;
  std::vector<std::string> characters;
  size_t widest = 0;  // the most columns the line took while it was edited
};

// The columns a character of the table takes on the screen: 7 for a byte
// that is no character (\U+DCFF), 2 for a control character (^A).
size_t ColumnsOf(const std::string& character) {
  if (character == "\xff" || character == "\xfe") return 7;
  if (character.size() == 1 && (static_cast<unsigned char>(character[0]) < 32 || character[0] == 127))
    return 2;
  return 1;
}

size_t ColumnsOf(const std::vector<std::string>& line) {
  size_t columns = 0;
  for (const std::string& character : line) columns += ColumnsOf(character);
  return columns;
}

std::vector<TypedLine> PlanFromTable(std::string_view input) {
  std::vector<TypedLine> lines;
  History history;
  Model model;
  int event = 0;
  std::vector<std::string> saved, killed;
  TypedLine typed;
  auto finish = [&] {
    typed.expected = model.Bytes();
    typed.characters = model.line;
    history.Remember(model.line);
    lines.push_back(typed);
    typed = {};
    model = {};
    event = 0;
    saved.clear();
  };
  size_t repeated = 0;  // bytes typed by repeating, in all lines
  while (!input.empty() && lines.size() < 20) {
    const unsigned choice = zuvok::fuzzing::TakeByte(input);
    if (choice >= 0xf0) {  // a character many times over: a long line
      const Key& key = kKeys[zuvok::fuzzing::TakeByte(input) % 10];
      // Past libedit's first buffer (1024 characters), but not so far that
      // the redraw of each key, which takes as long as the line is wide,
      // makes the run crawl.
      size_t columns = ColumnsOf(model.line);
      for (unsigned i = 0;
           i < (choice - 0xef) * 150u && typed.bytes.size() < 2500 && repeated < 5000 && columns < 3000;
           ++i) {
        Apply(key, model, history, event, saved, killed);
        typed.bytes += key.bytes;
        repeated += key.bytes.size();
        columns += ColumnsOf(key.bytes);
      }
      typed.widest = std::max(typed.widest, ColumnsOf(model.line));
      continue;
    }
    const Key& key = kKeys[choice % std::size(kKeys)];
    if (key.action == Key::kEndOrDelete && model.line.empty()) {
      typed.bytes += key.bytes;
      typed.end = true;
      lines.push_back(typed);
      return lines;
    }
    if (!Apply(key, model, history, event, saved, killed)) continue;
    typed.bytes += key.bytes;
    typed.widest = std::max(typed.widest, ColumnsOf(model.line));
    if (key.action == Key::kEnter) finish();
  }
  if (lines.size() < 20) {
    typed.bytes += "\r";
    finish();
  }
  return lines;
}

// Reads what the editor drew, so that it never waits to draw.
void Drain() {
  char bytes[4096];
  while (::read(master_fd, bytes, sizeof bytes) > 0) {
  }
}

// Waits a moment for the editor, reading what it draws meanwhile.
void Pause() {
  pollfd drawn = {master_fd, POLLIN, 0};
  ::poll(&drawn, 1, 1);
  Drain();
}

}  // namespace

// The terminal library that libedit reads the terminal's description with
// keeps a few bytes of each description it loads for good.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtinfo.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  OpenTerminal();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  winsize window = {};
  window.ws_col = static_cast<unsigned short>(4 + fuzzing::TakeByte(input) % 120);
  const bool from_table = fuzzing::TakeByte(input) % 4 != 0;
  std::string prompt(fuzzing::TakeField(input));
  std::erase(prompt, '\n');
  std::erase(prompt, '\r');
  // Raw bytes are typed in one go, then, until the editor ends, an Enter, a
  // Control-U and a Control-D on the empty line (after a Control-V the Enter
  // goes into the line, and Control-U takes it out).
  const std::vector<TypedLine> plan =
      from_table ? PlanFromTable(input) : std::vector<TypedLine>{{std::string(input), false, "", {}}};
  constexpr std::string_view kRawEnd = "\r\x15\x04";
  // The screen has 24 rows, so that the long lines are longer than the
  // screen, which the editor draws in part itself. Without
  // kLongerThanTheScreen it has room for the prompt and the widest line (the
  // model's, or for raw bytes 8 columns a byte, as \U+DCFF or ^A take at
  // most), and no more rows (each redraw takes as long as the screen is
  // high): that tells a fault of the drawing of long lines from others.
  constexpr bool kLongerThanTheScreen = true;
  size_t longest = 0;
  for (const TypedLine& typed : plan)
    longest = std::max(longest, from_table ? typed.widest : 8 * typed.bytes.size());
  window.ws_row = static_cast<unsigned short>(
      kLongerThanTheScreen ? 24
                           : std::min<size_t>(60000, 24 + (longest + 8 * prompt.size()) / window.ws_col));
  Check(::ioctl(master_fd, TIOCSWINSZ, &window) == 0);

  Drain();
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  std::atomic<size_t> reading{0};  // 1 + the line the editor reads, 0 before
  std::atomic<bool> done{false};
  auto type = [&](std::string_view keys, uint32_t seed) {
    while (!keys.empty()) {
      seed = seed * 1103515245u + 12345u;
      const size_t piece = std::min<size_t>(keys.size(), 1 + (seed >> 16) % 700);
      for (int waiting = 1; waiting > 0;) {
        Check(::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0);
        if (waiting > 0) Pause();
      }
      const ssize_t written = ::write(master_fd, keys.data(), piece);
      if (written > 0) keys.remove_prefix(static_cast<size_t>(written));
      Drain();
    }
  };
  std::thread typist([&] {
    for (size_t k = 0; k < plan.size(); ++k) {
      // The line's keys come while the editor reads it, and edits.
      const auto since = std::chrono::steady_clock::now();
      for (;;) {
        termios now;
        if (reading.load() == k + 1 && ::tcgetattr(master_fd, &now) == 0 && !(now.c_lflag & ICANON)) break;
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(8)) {
          std::fprintf(stderr, "the editor did not end line %zu as the model did\n", k);
          std::abort();
        }
        Pause();
      }
      type(plan[k].bytes, static_cast<uint32_t>(k * 7919 + plan[k].bytes.size()));
    }
    while (!done.load()) {
      if (!from_table) type(kRawEnd, 1);
      for (int i = 0; i < 20 && !done.load(); ++i) {
        Drain();
        ::usleep(1000);
      }
    }
    Drain();
  });

  {
    LineEditor editor;
    Check(editor.Open("xterm"));
    for (size_t k = 0; !from_table || k < plan.size(); ++k) {
      reading.store(k + 1);
      std::string line;
      const LineEditor::Outcome outcome = editor.ReadLine(prompt, line);
      if (!from_table) {
        if (outcome == LineEditor::Outcome::kEnd) break;
        editor.RememberLastLine();
        continue;
      }
      if (plan[k].end) {
        Check(outcome == LineEditor::Outcome::kEnd);
        break;
      }
      Check(outcome == LineEditor::Outcome::kLine);
      fuzzing::CheckEqual(line, plan[k].expected, "the line");
      editor.RememberLastLine();
    }
    editor.Close();
  }
  done.store(true);
  typist.join();
  return 0;
}
