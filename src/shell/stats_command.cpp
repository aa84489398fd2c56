// --stats: how much the data files hold.
#include "shell/stats_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "shell/exit_status.h"
#include "shell/interrupt.h"
#include "store/durable/file_presence.h"
#include "store/durable/file_set.h"
#include "store/files/data_files_lock.h"
#include "store/inventory/inventory.h"

namespace zuvok {
namespace {

// Counts what is stored and prints it as an aligned table. RunStats fills one DataFilesCount under
// the read lock, and PrintCount turns it into text once the lock is released, so slow output holds
// up no writer. A failed access check or count returns 1 before PrintCount runs, so no partial
// table appears.
constexpr size_t kLabelWidth = 12;
constexpr std::string_view kMostAnsweredHeading = "answers  word";
constexpr size_t kAnswersWidth = 7;  // the width of "answers"

std::string PaddedLeft(const std::string& text, size_t width) {
  // The comparison keeps the unsigned subtraction from wrapping; text already wider than the
  // column is returned whole. With width 7, "1234" gets three spaces.
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

struct Row {
  std::string_view label;
  uint64_t value;
  std::string_view unit;
};

void PrintCount(const DataFilesCount& count) {
  const Row rows[] = {
      {"words", count.new_words + count.answered_words + count.ignored_words, ""},
      {"  new", count.new_words, ""},
      {"  answered", count.answered_words, ""},
      {"  ignored", count.ignored_words, ""},
      {"key lines", count.key_lines, ""},
      {"answers", count.answer_lines, ""},
      {DictionaryFile.name(), count.dictionary_bytes, " bytes"},
      {KnowledgeFile.name(), count.knowledge_bytes, " bytes"},
  };
  size_t width = 0;
  // The widest value sets the column: 5 beside 1200 gives width 4, so 5 gets three spaces.
  for (const Row& row : rows) width = std::max(width, std::to_string(row.value).size());
  std::string table;
  for (const Row& row : rows) {
    // A label must not exceed kLabelWidth, or this unsigned difference wraps to a huge count; "
    // answered" has 10 bytes and gets 2 spaces.
    table.append(row.label).append(kLabelWidth - row.label.size(), ' ');
    table.append(PaddedLeft(std::to_string(row.value), width)).append(row.unit).append("\n");
  }
  if (!count.most_answered.empty()) {
    table.append("\n").append(kMostAnsweredHeading).append("\n");
    for (const WordAnswerCount& word : count.most_answered) {
      table.append(PaddedLeft(std::to_string(word.answers), kAnswersWidth)).append("  ");
      table.append(word.word).append("\n");
    }
  }
  WriteOut(table);
}

}  // namespace

int RunStats() {
  InstallSignalHandling();
  BindDataFiles();
  DataFilesCount count;
  {
    const ReadLock lock = TakeReadLock();
    if (!CheckDataFilesAccess({&KnowledgeFile, &DictionaryFile}, DataFileAccess::kRead)) return 1;
    if (!CountDataFiles(count)) return 1;
  }
  PrintCount(count);
  return StatusAfterOutput(0);
}

}  // namespace zuvok
