// Where the lines of the conversation come from: the line editor at a
// terminal, or else standard input as it is.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/line_input.h"
#include "shell/line_editor.h"

namespace zuvok {

// Whether line holds a byte that typed text has not: one below 0x20 but
// TAB, or DEL. These are what the keys a terminal's line editing does not
// know (arrows, function keys, Control-L) leave in a line.
bool HoldsControlBytes(std::string_view line);

// Said on standard error, once, when a line from a terminal is refused so.
inline constexpr std::string_view kUntypedLineReport =
    "zuvok: a line held control characters and was not learned\n";

class DialogueInput {
 public:
  // Edits the lines (LineEditor) when editing is wanted, standard input and
  // output are terminals and TERM names a terminal that can do it (not
  // "dumb"); otherwise reads standard input as it is.
  explicit DialogueInput(bool editing_wanted);
  DialogueInput(const DialogueInput&) = delete;
  DialogueInput& operator=(const DialogueInput&) = delete;

  // Writes the prompt (the editor draws it) and reads a line, valid until
  // the next read; remember keeps it for Up and Down. Returns false at the
  // end of the input. At a terminal an LF then ends the line the cursor
  // stands on, and also follows the last, unfinished line of the input, so
  // that neither the shell's prompt nor a reply is glued to it.
  bool Ask(std::string_view prompt, std::string_view& line, bool remember);

  // Whether the next line of a standard input that is no terminal has
  // arrived whole already. TakeWaiting reads such a line, without a prompt:
  // one read ahead, or one among the bytes that the input holds ready now
  // (see LineInput::ReadWaitingLine); a line handed out before is gone.
  bool LineWaiting() const;
  bool TakeWaiting(std::string_view& line);

  // Whether line may be learned and answered: every line of a pipe or a
  // file; from a terminal, a line without control bytes. The first line
  // refused is told on standard error.
  bool Accepts(std::string_view line);

  // Ends editing and puts the terminal's settings back.
  void Close();

 private:
  const bool input_is_terminal_;
  const bool at_terminal_;  // standard input and output both
  std::unique_ptr<LineEditor> editor_;
  LineInput plain_;  // standard input as it is
  std::string edited_;
  bool edited_ended_ = false;
  bool told_untyped_ = false;
};

}  // namespace zuvok
