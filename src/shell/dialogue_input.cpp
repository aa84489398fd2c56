// Where the lines of the conversation come from.
#include "shell/dialogue_input.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zuvok {
namespace {

// Hands out the conversation's lines from one of two sources, settled once in the constructor: a
// line editor that could be opened, or standard input read as it is. Whether editor_ is null is
// the switch that asking, looking ahead and closing test. Waiting lines are offered only when
// input is no terminal, so at a terminal each line comes through Ask.
bool IsControlByte(char byte) {
  unsigned char value = static_cast<unsigned char>(byte);
  return (value < 0x20 && value != '\t') || value == 0x7f;
}

// The terminal type to edit for, or nullptr when there is none that can.
const char* EditableTerminalType() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) return nullptr;
  return type;
}

}  // namespace

bool HoldsControlBytes(std::string_view line) { return std::any_of(line.begin(), line.end(), IsControlByte); }

// Members are initialised in declaration order, so input_is_terminal_ must stay declared before
// at_terminal_, which reads it.
DialogueInput::DialogueInput(bool editing_wanted)
    : input_is_terminal_(::isatty(STDIN_FILENO)),
      at_terminal_(input_is_terminal_ && ::isatty(STDOUT_FILENO)) {
  // Piped lines come in batches as large as the pipe lets them wait.
  if (!input_is_terminal_) plain_.WidenPipe();
  const char* type = EditableTerminalType();
  if (!editing_wanted || !at_terminal_ || type == nullptr) return;
  auto editor = std::make_unique<LineEditor>();
  // When Open fails, editor_ stays null and lines are read plainly instead.
  if (editor->Open(type)) editor_ = std::move(editor);
}

bool DialogueInput::Ask(std::string_view prompt, std::string_view& line, bool remember) {
  if (editor_ == nullptr) {
    WriteOut(prompt);
    if (!plain_.ReadLine(line)) {
      if (at_terminal_) WriteOut("\n");
      return false;
    }
    if (at_terminal_ && plain_.unfinished()) WriteOut("\n");
    return true;
  }
  line = {};
  // Once the edited input has ended, later calls return false without drawing the prompt or
  // reading again.
  if (edited_ended_) return false;
  LineEditor::Outcome outcome = editor_->ReadLine(prompt, edited_);
  if (outcome != LineEditor::Outcome::kLine) {
    edited_ended_ = true;
    WriteOut("\n");
    // An outcome other than kLine and kEnd still hands out what edited_ holds, as a last line; the
    // next Ask then returns false.
    if (outcome == LineEditor::Outcome::kEnd) return false;
  }
  if (remember) editor_->RememberLastLine();
  line = edited_;
  return true;
}

bool DialogueInput::LineWaiting() const {
  return editor_ == nullptr && !input_is_terminal_ && plain_.LineWaiting();
}

bool DialogueInput::TakeWaiting(std::string_view& line) {
  return editor_ == nullptr && !input_is_terminal_ && plain_.ReadWaitingLine(line);
}

bool DialogueInput::Accepts(std::string_view line) {
  if (!input_is_terminal_ || !HoldsControlBytes(line)) return true;
  if (!told_untyped_) WriteError(kUntypedLineReport);
  told_untyped_ = true;
  return false;
}

void DialogueInput::Close() {
  if (editor_ != nullptr) editor_->Close();
}

}  // namespace zuvok
