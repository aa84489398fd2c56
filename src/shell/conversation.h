// The console dialogue: greeting, name, prompt and the command words.
#pragma once

#include <string>
#include <string_view>

namespace zuvok {

// The name the user gave at start-up; the prompt is this name and " >".
extern std::string UserName;

// Printed by "credits" after "email : "; chosen when the program is built.
extern const std::string_view ContactAddress;

// Whether line is one of the command words "q", "debug on", "debug off",
// "credits" and "rewrite", byte for byte.
bool IsCommandWord(std::string_view line);

// Binds the data files, greets, reads the name and then reads and answers
// line after line. Never returns: "q", or the end of standard input, ends
// the process with status 0. editing: whether the lines may be edited where
// standard input and output are terminals (DialogueInput).
[[noreturn]] void RunConversation(bool editing = true);

}  // namespace zuvok
