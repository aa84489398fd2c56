// The hint for a newcomer at a terminal, in a directory that knows nothing
// yet.
#pragma once

#include <string_view>

namespace zuvok {

// Tells, in Slovak and in English, when standard input and error are
// terminals and the knowledge file is empty or missing: what the greeting
// asks, that every line is learned, how to quit and where to read more;
// and, where the knowledge file is missing, so that nothing is learned,
// how the data files are made (rewrite, then ano).
class FirstRunHint {
 public:
  // Says the hint now, before the greeting, if it is due: never in a
  // conversation that does not learn.
  explicit FirstRunHint(bool learning);

  // After a sentence was handled: if it held a word and the knowledge file
  // is still missing, says that this line was not stored, and why; only
  // once in the conversation.
  void AfterSentence(std::string_view line);

 private:
  const bool at_terminal_;
  bool told_lost_ = false;
};

}  // namespace zuvok
