// The hint for a newcomer at a terminal, in a directory without data files.
#pragma once

#include <string_view>

namespace zuvok {

// Tells, in Slovak and in English, how the data files are made (rewrite,
// then ano) and how to quit, when standard input and error are terminals
// and the directory has no knowledge file: until then nothing is learned.
class FirstRunHint {
 public:
  // Says the hint now, before the greeting, if it is due: never in a
  // conversation that does not learn, as its advice is to make the files.
  explicit FirstRunHint(bool learning);

  // After a sentence was handled: if it held a word and the knowledge file
  // is still missing, so that nothing of it was kept, says the hint once
  // more; only once in the conversation.
  void AfterSentence(std::string_view line);

 private:
  const bool at_terminal_;
  bool repeated_ = false;
};

}  // namespace zuvok
