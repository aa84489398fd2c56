// The conversation's word-by-word path, for the benchmark of teaching a
// text: reads a conversation's input (a name, then lines, then q) and
// stores each line word by word, each word's changes written before the
// next is looked up, as tracing does but without the traces. Replies go to
// standard output as in a conversation.
//   per_word < INPUT    (in the directory of the data files)
#include <string_view>

#include "common/line_input.h"
#include "shell/sentence.h"
#include "store/file_set.h"

int main() {
  zuvok::BindDataFiles();
  zuvok::LineInput input;
  std::string_view line;
  input.ReadLine(line);  // the name
  while (input.ReadLine(line) && line != "q") zuvok::HandleSentenceWordByWord(line);
}
