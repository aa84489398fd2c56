// Line editing and a history for the conversation at a terminal, drawn and
// read by libedit.
#pragma once

#include <locale.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "shell/key_reader.h"
#include "shell/terminal_mode.h"

struct editline;
struct historyW;

namespace zuvok {

// Edits the lines of standard input, which must be a terminal, and draws
// them on standard output, which must be one too, in the terminal's
// character set. The keys are Emacs's: arrows, Home and End, Control-A, E,
// B, F, K, U, W, Y, T, Control-D (delete, or end the input on an empty line),
// Control-L (clear the screen), Up and Down through the lines remembered,
// Control-V (take the next key as it is). Signals are the program's own:
// the editor installs no handler for SIGINT or SIGQUIT.
class LineEditor {
 public:
  enum class Outcome {
    kLine,        // a line ended by Enter
    kUnfinished,  // the input ended after a part of a line
    kEnd,         // the input ended before any byte of a line
  };

  LineEditor();
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Starts editing for the terminal type; the terminal's settings are kept
  // to be put back. Returns false, and leaves everything as it was, when the
  // terminal type is not known on this system.
  bool Open(const char* terminal_type);

  // Draws the prompt and reads a line: its bytes, without the LF, in line.
  // The bytes are those typed, and those of the lines recalled; nothing is
  // written after the Enter but the move to the next line.
  Outcome ReadLine(std::string_view prompt, std::string& line);

  // Keeps the line read last for Up and Down, in memory only.
  void RememberLastLine();

  // Ends editing and puts the terminal's settings back. Also done by the
  // destructor.
  void Close();

 private:
  static const wchar_t* PromptOf(editline* editor);
  static int ReadKey(editline* editor, wchar_t* key);
  static unsigned char EndOrDelete(editline* editor, int key);
  static unsigned char PreviousLine(editline* editor, int key);
  static unsigned char NextLine(editline* editor, int key);
  static unsigned char MendShownLine(editline* editor, int key);
  static unsigned char Cut(editline* editor, int key);
  static unsigned char KeepCut(editline* editor, int key);
  static unsigned char Yank(editline* editor, int key);
  // The line remembered step lines back (1: the last one), or nullptr.
  const wchar_t* RememberedLine(int step);
  bool Start(const char* terminal_type);
  void Bind();
  // The screen's size as libedit takes it.
  void TakeScreenSize();
  // Has libedit draw the line anew, after a resize (libedit takes the new
  // size) or a continue, or over what the editor drew itself (kNone).
  void Redraw(TerminalChange change);
  // Draws the line where libedit would show it wrong: a line longer than
  // the screen with the cursor above its last row. Returns whether it did.
  bool DrawWhereLibeditCannot();
  // Whether only the cursor moved, in a line too long for libedit to follow
  // it, since the last key: its display must then be drawn anew before the
  // next key changes it.
  bool CursorAstray();

  editline* editor_ = nullptr;
  historyW* history_ = nullptr;
  locale_t locale_ = nullptr;
  KeyReader keys_;
  std::wstring prompt_;
  std::wstring last_line_;
  // Up and Down: how far back the line shown is (0: the one being edited),
  // and the line being edited while a remembered one is shown, whole.
  int recalled_ = 0;
  std::wstring edited_line_;
  std::wstring shown_line_;        // what a move through the lines is to show
  termios editing_settings_ = {};  // the terminal's while libedit reads
  bool editing_settings_known_ = false;
  std::wstring cut_;         // what Control-Y puts back: what was cut last, in any line
  std::wstring before_cut_;  // the line before a cut
  bool cuts_nothing_ = false;
  size_t keyed_size_ = 0;  // the line's size and cursor when the last key was read
  size_t keyed_cursor_ = 0;
  size_t columns_ = 80;
  size_t rows_ = 24;
};

}  // namespace zuvok
