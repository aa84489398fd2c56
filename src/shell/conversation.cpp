// The console dialogue: greeting, name, prompt and the command words.
#include "shell/conversation.h"

#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/debug_flags.h"
#include "shell/dialogue_input.h"
#include "shell/first_run_hint.h"
#include "shell/interrupt.h"
#include "shell/sentence.h"
#include "store/data_files_lock.h"
#include "store/file_set.h"

namespace zuvok {

std::string UserName;
const std::string_view ContactAddress = ZUVOK_CONTACT_ADDRESS;

namespace {

constexpr std::string_view kGreeting = "Kto ma to budi ? ";
constexpr std::string_view kPromptEnd = " >";
constexpr std::string_view kAuthorLine = "Zuvok, konverzacny program; napisal tim Zuvok 2026";
constexpr std::string_view kEraseQuestion = "Fakt chces vymazat databazu ?";
constexpr std::string_view kRefusal = "Esteze tak :-)";
// Ends the process as the user asked, or at the end of the input: with
// status 0, unless the dialogue could not be written.
[[noreturn]] void EndConversation(DialogueInput& input) {
  input.Close();
  if (OutputError() != 0) {
    ReportProblem("write error", std::strerror(OutputError()));
    std::exit(EXIT_FAILURE);
  }
  std::exit(EXIT_SUCCESS);
}

void ShowCredits() {
  WriteOutLine(kAuthorLine);
  std::string contact = "email : ";
  contact += ContactAddress;
  WriteOutLine(contact);
}

// Asks before erasing; only "ano" or "a" confirms. The end of the input is
// a refusal.
void ConfirmRewrite(DialogueInput& input) {
  WriteOutLine(kEraseQuestion);
  std::string_view answer;
  input.Ask("", answer, false);
  if (answer == "ano" || answer == "a") {
    DataFilesLock lock;
    SignalsHeld held;
    ResetDatabase();
  } else {
    WriteOutLine(kRefusal);
  }
}

void HandleLine(std::string_view line, DialogueInput& input, FirstRunHint& hint) {
  if (line == "q") EndConversation(input);
  if (line == "debug on") {
    DebugEnabled = true;
  } else if (line == "debug off") {
    DebugEnabled = false;
  } else if (line == "credits") {
    ShowCredits();
  } else if (line == "rewrite") {
    ConfirmRewrite(input);
  } else {
    HandleSentence(line);
    hint.AfterSentence(line);
  }
}

}  // namespace

bool IsCommandWord(std::string_view line) {
  return line == "q" || line == "debug on" || line == "debug off" || line == "credits" || line == "rewrite";
}

void RunConversation(bool editing) {
  InstallSignalHandling();
  DebugEnabled = false;
  BindDataFiles();
  DialogueInput input(editing);
  FirstRunHint hint;
  std::string_view line;
  input.Ask(kGreeting, line, false);  // at the end of the input the name is empty
  UserName = line;
  const std::string prompt = UserName + std::string(kPromptEnd);
  for (;;) {
    if (!input.Ask(prompt, line, true)) EndConversation(input);
    if (input.Accepts(line)) HandleLine(line, input, hint);
  }
}

}  // namespace zuvok
