// The console dialogue: greeting, name, prompt and the command words.
#pragma once

#include <string>
#include <string_view>

namespace zuvok {

// Printed by "credits" after "email : "; chosen when the program is built.
extern const std::string_view ContactAddress;

// Whether line is one of the command words "q", "debug on", "debug off",
// "credits" and "rewrite", byte for byte.
bool IsCommandWord(std::string_view line);

// How a conversation goes, as the command line asks.
struct ConversationOptions {
  // False: the replies of a learning conversation, but no data file is
  // written, and "rewrite" erases nothing.
  bool learn = true;
  // Whether the lines may be edited where standard input and output are
  // terminals (DialogueInput).
  bool edit = true;
};

// Binds the data files, greets, reads the name and then reads and answers
// line after line. Never returns: "q", or the end of standard input, ends
// the process with status 0.
[[noreturn]] void RunConversation(const ConversationOptions& options = {});

}  // namespace zuvok
