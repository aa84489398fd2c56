// Line editing and a history for the conversation at a terminal.
#include "shell/line_editor.h"

#include <histedit.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "shell/line_view.h"
#include "shell/terminal_mode.h"

namespace zuvok {
namespace {

constexpr int kHistoryLines = 1000;
// The keys of libedit's own history moves, and of the mending of the line
// being edited, as Bind binds them.
constexpr const wchar_t* kPreviousHistoryKeys = L"\x1b\x01\x1b\x03";
constexpr const wchar_t* kNextHistoryKeys = L"\x1b\x02\x1b\x03";
// The keys of libedit's own cuts, each followed by the key that keeps what
// was cut, and of its own Control-Y.
constexpr const wchar_t* kCutLineKeys = L"\x1b\x0b\x1b\x0e";
constexpr const wchar_t* kCutToStartKeys = L"\x1b\x15\x1b\x0e";
constexpr const wchar_t* kCutWordBeforeKeys = L"\x1b\x17\x1b\x0e";
constexpr const wchar_t* kCutWordKeys = L"\x1b\x06\x1b\x0e";
constexpr const wchar_t* kCutCharacterKeys = L"\x1b\x04\x1b\x0e";
constexpr const wchar_t* kLibeditYankKeys = L"\x1b\x19";

// The escape sequences of the keys the editor knows, after their ESC, and
// what each does. The reader passes on these alone: any other function key
// does nothing.
struct SequenceKey {
  std::string_view sequence;
  const wchar_t* function;
};
constexpr SequenceKey kSequenceKeys[] = {
    {"[A", L"zuvok-previous-line"}, {"OA", L"zuvok-previous-line"}, {"[B", L"zuvok-next-line"},
    {"OB", L"zuvok-next-line"},     {"[C", L"ed-next-char"},        {"OC", L"ed-next-char"},
    {"[D", L"ed-prev-char"},        {"OD", L"ed-prev-char"},        {"[H", L"ed-move-to-beg"},
    {"OH", L"ed-move-to-beg"},      {"[1~", L"ed-move-to-beg"},     {"[7~", L"ed-move-to-beg"},
    {"[F", L"ed-move-to-end"},      {"OF", L"ed-move-to-end"},      {"[4~", L"ed-move-to-end"},
    {"[8~", L"ed-move-to-end"},     {"[3~", L"zuvok-cut"},          {"[1;5C", L"em-next-word"},
    {"[1;3C", L"em-next-word"},     {"f", L"em-next-word"},         {"[1;5D", L"ed-prev-word"},
    {"[1;3D", L"ed-prev-word"},     {"b", L"ed-prev-word"},         {"d", L"zuvok-cut"},
    {"\x7f", L"zuvok-cut"},
};
constexpr std::array<std::string_view, std::size(kSequenceKeys)> KnownSequences() {
  std::array<std::string_view, std::size(kSequenceKeys)> sequences;
  for (size_t i = 0; i < sequences.size(); ++i) sequences[i] = kSequenceKeys[i].sequence;
  return sequences;
}
constexpr std::array<std::string_view, std::size(kSequenceKeys)> kKnownSequences = KnownSequences();

// The control keys, in libedit's notation.
constexpr const wchar_t* kControlKeys[][2] = {
    {L"^A", L"ed-move-to-beg"},      {L"^E", L"ed-move-to-end"},      {L"^B", L"ed-prev-char"},
    {L"^F", L"ed-next-char"},        {L"^K", L"zuvok-cut"},           {L"^U", L"zuvok-cut"},
    {L"^W", L"zuvok-cut"},           {L"^Y", L"zuvok-yank"},          {L"^T", L"ed-transpose-chars"},
    {L"^H", L"em-delete-prev-char"}, {L"^?", L"em-delete-prev-char"}, {L"^L", L"ed-clear-screen"},
    {L"^P", L"zuvok-previous-line"}, {L"^N", L"zuvok-next-line"},     {L"^V", L"ed-quoted-insert"},
    {L"^D", L"zuvok-end-or-delete"}, {L"^I", L"ed-unassigned"},
};

// The editor's character set is the terminal's, as the locale names it,
// for this thread while it edits; the rest of the program knows only bytes.
// Where the locale names plain ASCII, UTF-8 (a superset) is taken, so that
// what most terminals send shows as it was typed.
locale_t TerminalLocale() {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
  if (locale == nullptr || std::strcmp(::nl_langinfo_l(CODESET, locale), "ANSI_X3.4-1968") == 0) {
    if (locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
      if (locale != nullptr) ::freelocale(locale);
      locale = utf8;
    }
  }
  return locale != nullptr ? locale : ::newlocale(LC_CTYPE_MASK, "C", nullptr);
}

class LocaleScope {
 public:
  explicit LocaleScope(locale_t locale) : before_(::uselocale(locale)) {}
  ~LocaleScope() { ::uselocale(before_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t before_;
};

// Written past libedit, in order with what it writes: both go through
// stdout's buffer.
void Draw(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// libedit's display of a line that does not fit on the screen shows its
// last rows and puts the cursor on the wrong row where it stands above the
// last one, or where only the cursor moved: the editor draws such a line
// itself.
LineView ViewOf(EditLine* editor, const std::wstring& prompt, size_t columns) {
  const LineInfoW* line = el_wline(editor);
  return LineView(prompt, std::wstring_view(line->buffer, static_cast<size_t>(line->lastchar - line->buffer)),
                  static_cast<size_t>(line->cursor - line->buffer), columns);
}

LineEditor* EditorOf(EditLine* editor) {
  void* data = nullptr;
  el_wget(editor, EL_CLIENTDATA, &data);
  return static_cast<LineEditor*>(data);
}

}  // namespace

LineEditor::LineEditor() : keys_(STDIN_FILENO, kKnownSequences) {}

LineEditor::~LineEditor() { Close(); }

bool LineEditor::Open(const char* terminal_type) {
  locale_ = TerminalLocale();
  if (locale_ == nullptr) return false;
  KeepTerminalSettings(STDIN_FILENO);
  if (Start(terminal_type)) return true;
  Close();
  return false;
}

bool LineEditor::Start(const char* terminal_type) {
  LocaleScope scope(locale_);
  // libedit tells a terminal type it does not know on its error stream,
  // then edits as on a dumb terminal; the program goes without editing
  // instead, and says nothing.
  FILE* quiet = std::fopen("/dev/null", "w");
  if (quiet == nullptr) return false;
  editor_ = el_init("zuvok", stdin, stdout, quiet);
  bool known = editor_ != nullptr && el_set(editor_, EL_TERMINAL, terminal_type) == 0;
  if (editor_ != nullptr) el_set(editor_, EL_SETFP, 2, stderr);
  std::fclose(quiet);
  if (!known) return false;
  el_wset(editor_, EL_CLIENTDATA, this);
  el_wset(editor_, EL_SIGNAL, 0);
  el_wset(editor_, EL_EDITOR, L"emacs");
  el_wset(editor_, EL_PROMPT, &LineEditor::PromptOf);
  el_wset(editor_, EL_GETCFN, &LineEditor::ReadKey);
  HistEventW event;
  history_ = history_winit();
  history_w(history_, &event, H_SETSIZE, kHistoryLines);
  history_w(history_, &event, H_SETUNIQUE, 1);
  el_wset(editor_, EL_HIST, history_w, history_);
  Bind();
  return true;
}

void LineEditor::Bind() {
  el_wset(editor_, EL_ADDFN, L"zuvok-end-or-delete",
          L"End the input on an empty line, else delete the character under the cursor",
          &LineEditor::EndOrDelete);
  // libedit's own history keys keep at most 1024 characters of the line
  // being edited while a remembered one is shown (the rest of a longer line
  // came back as NUL characters), and leave out a blank that a line ends
  // in. These keys have libedit's moves made, by keys that no terminal
  // sends through the KeyReader (ESC and a control character), and then
  // put the line shown right.
  el_wset(editor_, EL_ADDFN, L"zuvok-previous-line", L"Show the line remembered before the one shown",
          &LineEditor::PreviousLine);
  el_wset(editor_, EL_ADDFN, L"zuvok-next-line", L"Show the line remembered after the one shown",
          &LineEditor::NextLine);
  el_wset(editor_, EL_ADDFN, L"zuvok-mend-shown-line", L"Make the line shown the one remembered, whole",
          &LineEditor::MendShownLine);
  // libedit's Control-Y puts nothing back where the line would outgrow its
  // buffer, which only el_winsertstr and el_wreplacestr make larger: the
  // editor keeps what libedit's cuts take, and puts it back itself.
  el_wset(editor_, EL_ADDFN, L"zuvok-cut", L"Cut, as libedit does, and keep what was cut", &LineEditor::Cut);
  el_wset(editor_, EL_ADDFN, L"zuvok-keep-cut", L"Keep what was cut", &LineEditor::KeepCut);
  el_wset(editor_, EL_ADDFN, L"zuvok-yank", L"Put back the text cut last", &LineEditor::Yank);
  el_wset(editor_, EL_BIND, L"\\e^K", L"ed-kill-line", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^U", L"vi-kill-line-prev", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^W", L"ed-delete-prev-word", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^F", L"em-delete-next-word", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^D", L"ed-delete-next-char", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^N", L"zuvok-keep-cut", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^Y", L"em-yank", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^A", L"ed-prev-history", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^B", L"ed-next-history", nullptr);
  el_wset(editor_, EL_BIND, L"\\e^C", L"zuvok-mend-shown-line", nullptr);
  for (const auto& [key, function] : kControlKeys) el_wset(editor_, EL_BIND, key, function, nullptr);
  for (const SequenceKey& key : kSequenceKeys) {
    std::wstring keys = L"\\e";
    for (char byte : key.sequence) keys += byte == '\x7f' ? std::wstring(L"^?") : std::wstring(1, byte);
    el_wset(editor_, EL_BIND, keys.c_str(), key.function, nullptr);
  }
}

LineEditor::Outcome LineEditor::ReadLine(std::string_view prompt, std::string& line) {
  line.clear();
  LocaleScope scope(locale_);
  prompt_ = CharactersOf(prompt);
  recalled_ = 0;  // as libedit's own history moves start again
  edited_line_.clear();
  TakeTerminalChange();
  el_resize(editor_);  // the size may have changed while the program was busy
  TakeScreenSize();
  int count = 0;
  const wchar_t* text = el_wgets(editor_, &count);
  // Whatever libedit still holds goes out before the program's own output,
  // which is written past stdio.
  std::fflush(stdout);
  // libedit gives the terminal its own line editing back after each line.
  // Until the next prompt the editor's settings stay instead: keys typed
  // ahead meanwhile are then neither echoed nor edited by the terminal
  // (nor cut at its line length), but read as keys at the next prompt.
  if (editing_settings_known_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing_settings_);
  if (text == nullptr || count <= 0) return Outcome::kEnd;
  std::wstring_view characters(text, static_cast<size_t>(count));
  bool finished = characters.back() == L'\n';
  if (finished) characters.remove_suffix(1);
  last_line_ = characters;
  line = BytesOf(characters);
  return finished ? Outcome::kLine : Outcome::kUnfinished;
}

void LineEditor::RememberLastLine() {
  if (history_ == nullptr || last_line_.empty()) return;
  HistEventW event;
  history_w(history_, &event, H_ENTER, last_line_.c_str());
}

void LineEditor::Close() {
  if (editor_ != nullptr) {
    LocaleScope scope(locale_);
    el_end(editor_);
    editor_ = nullptr;
  }
  if (history_ != nullptr) history_wend(history_);
  history_ = nullptr;
  RestoreTerminalSettings();
  if (locale_ != nullptr) ::freelocale(locale_);
  locale_ = nullptr;
}

const wchar_t* LineEditor::PromptOf(EditLine* editor) { return EditorOf(editor)->prompt_.c_str(); }

int LineEditor::ReadKey(EditLine* editor, wchar_t* key) {
  LineEditor* self = EditorOf(editor);
  if (!self->editing_settings_known_) {
    self->editing_settings_known_ = ::tcgetattr(STDIN_FILENO, &self->editing_settings_) == 0;
  }
  for (;;) {
    // libedit has drawn the line as the last key left it.
    const bool own = self->DrawWhereLibeditCannot();
    const bool astray = !own && self->CursorAstray();
    const KeyReader::Result result = self->keys_.Next(*key);
    // What libedit changes with the next key, it changes on its own
    // display: that goes back on the screen first.
    if (own || astray) self->Redraw(TerminalChange::kNone);
    switch (result) {
      case KeyReader::Result::kKey:
        return 1;
      case KeyReader::Result::kEnd:
        return 0;
      case KeyReader::Result::kError:
        return -1;
      case KeyReader::Result::kInterrupted:
        if (const TerminalChange change = TakeTerminalChange(); change != TerminalChange::kNone) {
          self->Redraw(change);
        }
        break;
    }
  }
}

void LineEditor::TakeScreenSize() {
  winsize size = {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    // libedit takes a screen of one column for one of 80: it lays the line
    // out on 80, and so does the editor.
    columns_ = size.ws_col < 2 ? 80 : size.ws_col;
    rows_ = size.ws_row;
  }
}

void LineEditor::Redraw(TerminalChange change) {
  if (change == TerminalChange::kContinued) {
    // The shell has written its lines meanwhile, and the cursor stands on
    // a row of its own after them: the line is drawn from there, as
    // libedit would, not over the shell's lines.
    TakeScreenSize();
    const LineView after = ViewOf(editor_, prompt_, columns_);
    Draw(after.end().row >= rows_ ? "\033[H\033[J" : "\r\033[J");
    el_resize(editor_);
  } else if (change == TerminalChange::kResized) {
    // A terminal that rewraps its lines to the new width (as tmux, VTE,
    // konsole and kitty do) keeps the cursor after the same character:
    // the line starts that many rows above it at the new width. libedit
    // would draw the line again from where the cursor stands, over what
    // it showed before.
    const size_t old_columns = columns_;
    TakeScreenSize();
    const LineView before = ViewOf(editor_, prompt_, old_columns);
    const LineView after = ViewOf(editor_, prompt_, columns_);
    std::string to_start = "\r";
    if (before.end().row >= rows_ || after.end().row >= rows_) {
      to_start = "\033[H";  // a line longer than the screen: all of it is the line's
    } else if (after.cursor().row > 0) {
      to_start += "\033[" + std::to_string(after.cursor().row) + "A";
    }
    Draw(to_start + "\033[J");
    el_resize(editor_);
  } else {
    Draw("\033[H\033[J");
  }
  // libedit forgets what it showed and draws the line from where the cursor
  // stands.
  el_wset(editor_, EL_REFRESH);
}

bool LineEditor::DrawWhereLibeditCannot() {
  // Keys that came meanwhile (a paste) are taken first.
  if (keys_.Pending()) return false;
  const LineInfoW* line = el_wline(editor_);
  // No character is wider than 8 columns as libedit shows it.
  const size_t characters = prompt_.size() + static_cast<size_t>(line->lastchar - line->buffer);
  if (characters * 8 < rows_ * columns_) return false;
  const LineView view = ViewOf(editor_, prompt_, columns_);
  const size_t last = view.end().row;
  const size_t row = view.cursor().row;
  // Even on the last row, libedit moves the cursor of a line this long to
  // the wrong row when only the cursor moves (End, Right).
  if (last < rows_) return false;
  // The cursor's row stands on the screen with as many rows after it as
  // there are, up to the last screenful.
  const size_t first = std::min(row, last + 1 - rows_);
  const ScreenPlace cursor = view.cursor();
  Draw("\033[H\033[J" + view.Drawing(first, rows_) + "\033[" + std::to_string(cursor.row - first + 1) + ";" +
       std::to_string(cursor.column + 1) + "H");
  return true;
}

bool LineEditor::CursorAstray() {
  const LineInfoW* line = el_wline(editor_);
  const size_t size = static_cast<size_t>(line->lastchar - line->buffer);
  const size_t cursor = static_cast<size_t>(line->cursor - line->buffer);
  const bool moved = size == keyed_size_ && cursor != keyed_cursor_;
  keyed_size_ = size;
  keyed_cursor_ = cursor;
  // libedit moves its cursor past the rows it shows only in its mind: a
  // key typed at the end then writes past its display.
  return moved && (prompt_.size() + size) * 8 >= rows_ * columns_;
}

const wchar_t* LineEditor::RememberedLine(int step) {
  HistEventW event;
  if (history_w(history_, &event, H_FIRST) != 0) return nullptr;
  for (int i = 1; i < step; ++i) {
    if (history_w(history_, &event, H_NEXT) != 0) return nullptr;
  }
  return event.str;
}

unsigned char LineEditor::PreviousLine(EditLine* editor, int) {
  LineEditor* self = EditorOf(editor);
  const wchar_t* previous = self->RememberedLine(self->recalled_ + 1);
  if (previous == nullptr) return CC_ERROR;
  if (self->recalled_ == 0) {
    const LineInfoW* line = el_wline(editor);
    self->edited_line_.assign(line->buffer, line->lastchar);
  }
  ++self->recalled_;
  self->shown_line_ = previous;
  el_wpush(editor, kPreviousHistoryKeys);
  return CC_NORM;
}

unsigned char LineEditor::NextLine(EditLine* editor, int) {
  LineEditor* self = EditorOf(editor);
  if (self->recalled_ == 0) return CC_ERROR;
  --self->recalled_;
  const wchar_t* next =
      self->recalled_ == 0 ? self->edited_line_.c_str() : self->RememberedLine(self->recalled_);
  self->shown_line_ = next != nullptr ? next : L"";
  el_wpush(editor, kNextHistoryKeys);
  return CC_NORM;
}

unsigned char LineEditor::MendShownLine(EditLine* editor, int) {
  LineEditor* self = EditorOf(editor);
  const std::wstring& shown = self->shown_line_;
  const LineInfoW* line = el_wline(editor);
  const size_t size = static_cast<size_t>(line->lastchar - line->buffer);
  if (size > shown.size()) return CC_NORM;
  // libedit's buffer held the whole line before, and holds size characters
  // now: they are put right in place, and the rest added at the end.
  std::copy(shown.begin(), shown.begin() + static_cast<long>(size), const_cast<wchar_t*>(line->buffer));
  el_cursor(editor, static_cast<int>(line->lastchar - line->cursor));
  if (size < shown.size()) el_winsertstr(editor, shown.c_str() + size);
  return CC_REFRESH;
}

unsigned char LineEditor::Cut(EditLine* editor, int key) {
  LineEditor* self = EditorOf(editor);
  const LineInfoW* line = el_wline(editor);
  self->before_cut_.assign(line->buffer, line->lastchar);
  // Where nothing is taken away, Control-K and Control-U cut nothing; the
  // others fail and keep what was cut before.
  const bool at_end = line->cursor == line->lastchar, at_start = line->cursor == line->buffer;
  const wchar_t* keys = kCutCharacterKeys;  // Delete
  self->cuts_nothing_ = false;
  if (key == L'\x0b') {
    keys = kCutLineKeys;
    self->cuts_nothing_ = at_end;
  } else if (key == L'\x15') {
    keys = kCutToStartKeys;
    self->cuts_nothing_ = at_start;
  } else if (key == L'\x17' || key == L'\x7f') {
    keys = kCutWordBeforeKeys;
  } else if (key == L'd') {
    keys = kCutWordKeys;
  }
  el_wpush(editor, keys);
  return CC_NORM;
}

unsigned char LineEditor::KeepCut(EditLine* editor, int) {
  LineEditor* self = EditorOf(editor);
  const LineInfoW* line = el_wline(editor);
  const size_t size = static_cast<size_t>(line->lastchar - line->buffer);
  const std::wstring& before = self->before_cut_;
  // Each cut takes what stands from the cursor on, as it leaves it.
  if (size < before.size()) {
    self->cut_ = before.substr(static_cast<size_t>(line->cursor - line->buffer), before.size() - size);
  } else if (self->cuts_nothing_) {
    self->cut_.clear();
  }
  return CC_NORM;
}

unsigned char LineEditor::Yank(EditLine* editor, int) {
  LineEditor* self = EditorOf(editor);
  if (self->cut_.empty()) return CC_NORM;
  // el_winsertstr ends the text at a NUL character: such a text is libedit's
  // to put back, where it fits.
  if (self->cut_.find(L'\0') != std::wstring::npos) {
    el_wpush(editor, kLibeditYankKeys);
    return CC_NORM;
  }
  return el_winsertstr(editor, self->cut_.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
}

unsigned char LineEditor::EndOrDelete(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_ERROR;
  EditorOf(editor)->cut_.assign(1, *line->cursor);  // as libedit keeps it
  el_cursor(editor, 1);
  el_deletestr(editor, 1);
  return CC_REFRESH;
}

}  // namespace zuvok
