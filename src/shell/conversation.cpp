// The console dialogue: greeting, name, prompt and the command words.
#include "shell/conversation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/console.h"
#include "common/debug_flags.h"
#include "shell/exit_status.h"
#include "shell/interrupt.h"
#include "shell/sentence.h"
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
constexpr std::string_view kFirstRunHint =
    "zuvok: v tomto adresari este nie je databaza; vytvori ju prikaz rewrite a odpoved ano\n";
constexpr std::string_view kNoErase = "zuvok: rewrite: nothing is erased in a conversation with --no-learn\n";

// A newcomer at a terminal, in a directory without a knowledge file, is told
// why nothing will be learned yet.
void HintAtFirstRun() {
  struct stat status;
  if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO) && ::stat("zuvok.dat", &status) != 0 &&
      errno == ENOENT) {
    WriteError(kFirstRunHint);
  }
}

// Ends the process as the user asked, or at the end of the input: with
// status 0, unless the dialogue could not be written.
[[noreturn]] void EndConversation() { ExitAfterOutput(EXIT_SUCCESS); }

void ShowCredits() {
  WriteOutLine(kAuthorLine);
  std::string contact = "email : ";
  contact += ContactAddress;
  WriteOutLine(contact);
}

// Asks before erasing; only "ano" or "a" confirms. The end of the input is
// a refusal. A conversation that does not learn refuses at once, without
// the question, which would have no answer that erases.
void ConfirmRewrite(ConsoleInput& input, const ConversationOptions& options) {
  if (!options.learn) {
    WriteError(kNoErase);
    return;
  }
  WriteOutLine(kEraseQuestion);
  std::string_view answer;
  input.ReadLine(answer);
  if (answer == "ano" || answer == "a") {
    DataFilesLock lock;
    SignalsHeld held;
    ResetDatabase();
  } else {
    WriteOutLine(kRefusal);
  }
}

void HandleLine(std::string_view line, ConsoleInput& input, const ConversationOptions& options) {
  if (line == "q") EndConversation();
  if (line == "debug on") {
    DebugEnabled = true;
  } else if (line == "debug off") {
    DebugEnabled = false;
  } else if (line == "credits") {
    ShowCredits();
  } else if (line == "rewrite") {
    ConfirmRewrite(input, options);
  } else {
    HandleSentence(line, options.learn ? LearningMode::kStore : LearningMode::kReadOnly);
  }
}

}  // namespace

bool IsCommandWord(std::string_view line) {
  return line == "q" || line == "debug on" || line == "debug off" || line == "credits" || line == "rewrite";
}

void RunConversation(const ConversationOptions& options) {
  InstallSignalHandling();
  DebugEnabled = false;
  BindDataFiles();
  ConsoleInput input;
  if (options.learn) HintAtFirstRun();  // its advice is to make the data files
  WriteOut(kGreeting);
  std::string_view line;
  input.ReadLine(line);  // at the end of the input the name is empty
  UserName = line;
  const std::string prompt = UserName + std::string(kPromptEnd);
  for (;;) {
    WriteOut(prompt);
    if (!input.ReadLine(line)) EndConversation();
    HandleLine(line, input, options);
  }
}

}  // namespace zuvok
