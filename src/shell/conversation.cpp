// The console dialogue: greeting, name, prompt and the command words.
#include "shell/conversation.h"

#include <cstdlib>

#include "common/console.h"
#include "common/debug_flags.h"
#include "shell/interrupt.h"
#include "shell/sentence.h"
#include "store/file_set.h"

#ifndef ZUVOK_CONTACT_ADDRESS
#define ZUVOK_CONTACT_ADDRESS "zuvok@example.org"
#endif

namespace zuvok {

std::string UserName;
const std::string_view ContactAddress = ZUVOK_CONTACT_ADDRESS;

namespace {

constexpr std::string_view kGreeting = "Kto ma to budi ? ";
constexpr std::string_view kPromptEnd = " >";
constexpr std::string_view kAuthorLine = "Zuvok, konverzacny program; napisal tim Zuvok 2026";
constexpr std::string_view kEraseQuestion = "Fakt chces vymazat databazu ?";
constexpr std::string_view kRefusal = "Esteze tak :-)";

void ShowCredits() {
  WriteOutLine(kAuthorLine);
  std::string contact = "email : ";
  contact += ContactAddress;
  WriteOutLine(contact);
}

// Asks before erasing; only "ano" or "a" confirms. The end of the input is
// a refusal.
void ConfirmRewrite() {
  WriteOutLine(kEraseQuestion);
  std::string answer;
  ReadConsoleLine(answer);
  if (answer == "ano" || answer == "a") {
    ResetDatabase();
  } else {
    WriteOutLine(kRefusal);
  }
}

void HandleLine(const std::string& line) {
  if (line == "q") std::exit(EXIT_SUCCESS);
  if (line == "debug on") {
    DebugEnabled = true;
  } else if (line == "debug off") {
    DebugEnabled = false;
  } else if (line == "credits") {
    ShowCredits();
  } else if (line == "rewrite") {
    ConfirmRewrite();
  } else {
    HandleSentence(line);
  }
}

}  // namespace

void RunConversation() {
  InstallInterruptReport();
  DebugEnabled = false;
  BindDataFiles();
  WriteOut(kGreeting);
  ReadConsoleLine(UserName);  // at the end of the input the name is empty
  const std::string prompt = UserName + std::string(kPromptEnd);
  std::string line;
  for (;;) {
    WriteOut(prompt);
    if (!ReadConsoleLine(line)) std::exit(EXIT_SUCCESS);
    HandleLine(line);
  }
}

}  // namespace zuvok
