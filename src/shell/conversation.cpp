// The console dialogue: greeting, name, prompt and the command words.
#include "shell/conversation.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/debug_flags.h"
#include "shell/dialogue_input.h"
#include "shell/exit_status.h"
#include "shell/first_run_hint.h"
#include "shell/interrupt.h"
#include "shell/sentence.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"
#include "store/knowledge/knowledge_index.h"

namespace zuvok {

const std::string_view ContactAddress = ZUVOK_CONTACT_ADDRESS;

namespace {

constexpr std::string_view kGreeting = "Kto ma to budi ? ";
constexpr std::string_view kPromptEnd = " >";
constexpr std::string_view kAuthorLine = "Zuvok, konverzacny program; napisal tim Zuvok 2026";
constexpr std::string_view kEraseQuestion = "Fakt chces vymazat databazu ?";
constexpr std::string_view kRefusal = "Esteze tak :-)";
// The most lines handled as one batch.
constexpr size_t kMostBatched = 16384;
constexpr std::string_view kNoErase = "zuvok: rewrite: nothing is erased in a conversation with --no-learn\n";

// The command words, each a whole line.
enum class Command { kQuit, kDebugOn, kDebugOff, kCredits, kRewrite };
struct CommandWord {
  std::string_view text;
  Command command;
};
constexpr CommandWord kCommandWords[] = {{"q", Command::kQuit},
                                         {"debug on", Command::kDebugOn},
                                         {"debug off", Command::kDebugOff},
                                         {"credits", Command::kCredits},
                                         {"rewrite", Command::kRewrite}};

const CommandWord* CommandOf(std::string_view line) {
  for (const CommandWord& word : kCommandWords) {
    if (word.text == line) return &word;
  }
  return nullptr;
}

// Ends the process as the user asked, or at the end of the input: with
// status 0, unless the dialogue could not be written.
[[noreturn]] void EndConversation(DialogueInput& input) {
  input.Close();
  ExitAfterOutput(EXIT_SUCCESS);
}

void ShowCredits() {
  WriteOutLine(kAuthorLine);
  std::string contact = "email : ";
  contact += ContactAddress;
  WriteOutLine(contact);
}

// Asks before erasing; only "ano" or "a" confirms. The end of the input is
// a refusal. A conversation that does not learn refuses at once, without
// the question, which would have no answer that erases.
void ConfirmRewrite(DialogueInput& input, const ConversationOptions& options) {
  if (!options.learn) {
    WriteError(kNoErase);
    return;
  }
  WriteOutLine(kEraseQuestion);
  std::string_view answer;
  input.Ask("", answer, false);
  if (answer == "ano" || answer == "a") {
    const std::optional<WriteLock> lock = TakeWriteLock();
    SignalsHeld held;
    if (lock) ResetDatabase(*lock);
  } else {
    WriteOutLine(kRefusal);
  }
}

void HandleLine(std::string_view line, DialogueInput& input, FirstRunHint& hint,
                const ConversationOptions& options, FileIndexes& indexes) {
  const CommandWord* word = CommandOf(line);
  if (!word) {
    HandleSentence(line, options.learn ? LearningMode::kStore : LearningMode::kReadOnly, &indexes);
    hint.AfterSentence(line);
    return;
  }
  switch (word->command) {
    case Command::kQuit:
      EndConversation(input);
    case Command::kDebugOn:
      DebugEnabled = true;
      break;
    case Command::kDebugOff:
      DebugEnabled = false;
      break;
    case Command::kCredits:
      ShowCredits();
      break;
    case Command::kRewrite:
      ConfirmRewrite(input, options);
      break;
  }
}

}  // namespace

bool IsCommandWord(std::string_view line) { return CommandOf(line) != nullptr; }

void RunConversation(const ConversationOptions& options) {
  InstallSignalHandling();
  DebugEnabled = false;
  BindDataFiles();
  DialogueInput input(options.edit);
  FirstRunHint hint(options.learn);
  // Where the knowledge file's key lines stand, and the words' kinds, from
  // line to line.
  FileIndexes indexes;
  std::string_view line;
  input.Ask(kGreeting, line, false);  // at the end of the input the name is empty
  // The name stands in every prompt.
  const std::string prompt = std::string(line) + std::string(kPromptEnd);
  for (;;) {
    if (!input.Ask(prompt, line, true)) EndConversation(input);
    if (!input.Accepts(line)) continue;
    if (CommandOf(line) || !options.learn || DebugEnabled || !input.LineWaiting()) {
      HandleLine(line, input, hint, options, indexes);
      continue;
    }
    // Lines that are waiting already are handled together, up to a command
    // word, which comes after them as it would.
    std::vector<std::string> batch{std::string(line)};
    std::optional<std::string> command;
    for (std::string_view next; batch.size() < kMostBatched && input.TakeWaiting(next);) {
      if (CommandOf(next)) {
        command.emplace(next);
        break;
      }
      batch.emplace_back(next);
    }
    HandleSentences(batch, prompt, indexes);
    for (const std::string& sentence : batch) hint.AfterSentence(sentence);
    if (command) {
      WriteOut(prompt);
      HandleLine(*command, input, hint, options, indexes);
    }
  }
}

}  // namespace zuvok
