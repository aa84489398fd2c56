// What --learn says of the lines it stored when a signal ends it.
#include "shell/learn_resumption.h"

#include <string_view>

namespace zuvok {
namespace {

// Builds the text that tells how far the inputs were learned and gives a shell command for the
// rest. The position splits the inputs into those done, one perhaps cut short, and those
// untouched; the note names the first two, and the command covers the last two. Every name and
// path put into the command passes through ShellQuoted, so blanks or quotes in it don't split it.
constexpr std::string_view kStandardInput = "-";

// The names as arguments of "zuvok --learn": after "--" when one of them
// would be taken for an option.
std::string LearnArguments(const std::vector<std::string>& names, size_t from) {
  std::string arguments;
  for (size_t i = from; i < names.size(); ++i) {
    // One "--" covers all the names after it, hence the break; a lone "-" needs none.
    if (names[i].starts_with('-') && names[i] != kStandardInput) {
      arguments += " --";
      break;
    }
  }
  for (size_t i = from; i < names.size(); ++i) arguments.append(" ").append(ShellQuoted(names[i]));
  return arguments;
}

}  // namespace

std::string ShellQuoted(const std::string& word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./_-";
  // An empty word must become '' or the shell would drop the argument.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so the quote closes, adds \' and opens again:
  // it's becomes 'it'\''s'.
  for (char byte : word) quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

std::string ResumptionNote(const std::vector<std::string>& names, const std::vector<std::string>& shown,
                           const std::string& directory, const LearnedPosition& stored) {
  // Past this point stored.input is a valid index into names and shown.
  if (stored.input >= names.size()) return "zuvok: every line is stored; nothing is left to learn\n";
  std::string what;
  for (size_t i = 0; i < stored.input; ++i) what += (i == 0 ? "all of " : ", ") + shown[i];
  if (stored.lines > 0) {
    if (!what.empty()) what += " and ";
    what += stored.lines == 1 ? std::string("the first line of ")
                              : "the first " + std::to_string(stored.lines) + " lines of ";
    what += shown[stored.input];
  }
  std::string note = what.empty() ? "zuvok: no line is stored yet\n" : "zuvok: stored: " + what + "\n";
  const std::string zuvok = directory.empty() ? "zuvok" : "zuvok -C " + ShellQuoted(directory);
  std::string command;
  if (stored.lines == 0) {
    command = zuvok + " --learn" + LearnArguments(names, stored.input);
  } else {
    const std::string& name = names[stored.input];
    // With 4 lines of b stored out of a, b, c: tail -n +5 b | zuvok --learn && zuvok --learn c.
    command = "tail -n +" + std::to_string(stored.lines + 1);
    if (name != kStandardInput) {
      const std::string& path = shown[stored.input];
      // tail runs outside the -C directory, so it gets the shown path; "./" keeps a leading dash
      // from reading as an option.
      command.append(" ").append(ShellQuoted(path.starts_with('-') ? "./" + path : path));
    }
    command += " | " + zuvok + " --learn";
    if (stored.input + 1 < names.size())
      command += " && " + zuvok + " --learn" + LearnArguments(names, stored.input + 1);
  }
  // The command as it can be pasted into a shell: what it needs besides
  // is said before it.
  bool reads_standard_input = false;
  // Inputs already done don't count, even a "-" among them.
  for (size_t i = stored.input; i < names.size(); ++i) reads_standard_input |= names[i] == kStandardInput;
  return note + "zuvok: to go on from the next line" +
         (reads_standard_input ? ", with the same text on standard input: " : ": ") + command + "\n";
}

}  // namespace zuvok
