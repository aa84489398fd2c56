// Deliberately simple versions of what the program does to its files.
#include "support/reference.h"

#include "store/reply.h"
#include "support/draws.h"

namespace zuvok::testing {
namespace {

// A file read one byte at a time, with the program's line rules.
struct ByteReader {
  std::string_view bytes;
  size_t at = 0;

  bool AtEnd() const { return at >= bytes.size(); }
  int Next() { return AtEnd() ? -1 : static_cast<unsigned char>(bytes[at++]); }
  std::string RestOfLine() {
    std::string line;
    for (int c = Next(); c != -1 && c != '\n'; c = Next()) {
      if (c != '\r') line += static_cast<char>(c);
    }
    return line;
  }
};

std::string Before(const std::string& text, char stop) {
  std::string before;
  for (char c : text) {
    if (c == stop) return before;
    before += c;
  }
  return "";  // no stop byte at all
}

bool Contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

}  // namespace

ReferenceLookup LookupInReference(std::string_view file, std::string_view word) {
  ReferenceLookup lookup;
  ByteReader reader{file};
  do {
    std::string line = reader.RestOfLine();
    std::string entry_word = Before(line, ':');
    std::string kind_text = line.size() > entry_word.size() ? line.substr(entry_word.size() + 1) : "";
    lookup.last_word = entry_word;
    lookup.last_kind = ParseWordKind(kind_text);
    lookup.trace += "Slovo : " + entry_word + ". Druh : " + std::to_string(lookup.last_kind) + "\n";
    if (entry_word == word) lookup.result = lookup.last_kind;
  } while (!reader.AtEnd());
  return lookup;
}

ReferenceScan ScanInReference(std::string_view file, std::string_view word, uint32_t state) {
  ReferenceScan scan;
  ByteReader reader{file};
  bool eligible = false;
  do {
    int c = reader.Next();
    if (c == '*') {
      if (Before(reader.RestOfLine(), ':') == word) eligible = true;
    } else if (c == '-' && eligible && DrawFrom(state, 15) >= 5) {
      eligible = false;
      std::string answer = reader.RestOfLine();
      scan.output += std::string(ReplyLabels[DrawFrom(state, 5)]) + answer + "\n";
    }
  } while (!reader.AtEnd());
  scan.state = state;
  return scan;
}

ReferenceCopy CopyInReference(std::string_view file, std::string_view sentence, std::string_view word) {
  ReferenceCopy copy;
  ByteReader reader{file};
  do {
    std::string line = reader.RestOfLine();
    copy.copy += line + "\n";
    // An answer line, and a line without '*', is its own key.
    std::string key = line;
    if (Contains(line, '*') && line[0] != '-') {
      size_t colon = line.find(':');
      key = colon == std::string::npos || colon < 2 ? "" : line.substr(1, colon - 1);
    }
    if (key == word) {
      copy.copy += "-" + std::string(sentence) + "\n";
      copy.trace +=
          "Do knowledge base som napisal " + std::string(sentence) + " ku " + std::string(word) + "\n";
    }
  } while (!reader.AtEnd());
  return copy;
}

std::string RewriteInReference(std::string_view file,
                               const std::function<LineEdit(const std::string&)>& edit) {
  std::string copy;
  ByteReader reader{file};
  do {
    std::string line = reader.RestOfLine();
    LineEdit change = edit(line);
    if (!change.drop) copy += line + "\n";
    for (const std::string& inserted : change.insert) copy += inserted + "\n";
  } while (!reader.AtEnd());
  return copy;
}

std::string HandleSentenceInReference(ReferenceFiles& files, std::string_view line, uint32_t& state,
                                      bool trace) {
  std::string output;
  auto lookup = [&](const std::string& word) {
    ReferenceLookup found = LookupInReference(files.dictionary.value_or(""), word);
    if (trace) output += found.trace;
    return found.result;
  };
  std::string rest(line);
  for (bool last = false; !last;) {
    size_t blank = rest.find(' ');
    last = blank == std::string::npos;
    std::string word = rest.substr(0, blank);
    rest = last ? "" : rest.substr(blank + 1);
    if (word.size() < 3) continue;
    if (lookup(word) < 1) {
      if (files.dictionary) *files.dictionary += word + ":1\n";
      if (files.knowledge) *files.knowledge += "*" + word + ":\n-" + std::string(line) + "\n";
      continue;
    }
    if (lookup(word) >= 4) continue;
    if (!files.knowledge) continue;  // nothing to scan, and no copy is put in place
    ReferenceScan scan = ScanInReference(*files.knowledge, word, state);
    output += scan.output;
    state = scan.state;
    ReferenceCopy copy = CopyInReference(*files.knowledge, line, word);
    files.knowledge = copy.copy;
    if (trace) output += copy.trace;
  }
  return output;
}

}  // namespace zuvok::testing
