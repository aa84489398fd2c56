// Deliberately simple versions of what the program does to its files.
#include "support/reference.h"

#include <algorithm>
#include <map>

#include "store/knowledge/reply.h"
#include "support/draws.h"

namespace zuvok::testing {
namespace {

// A file read one byte at a time, with the program's line rules.
struct ByteReader {
  std::string_view bytes;
  size_t at = 0;

  bool AtEnd() const { return at >= bytes.size(); }
  // The cast keeps byte 0xFF at 255, distinct from the -1 that marks the end.
  int Next() { return AtEnd() ? -1 : static_cast<unsigned char>(bytes[at++]); }
  // Drops each CR, wherever it stands in the line, and takes a last line without LF like the
  // others. Callers loop with do-while, so an empty file still counts as one empty line.
  std::string RestOfLine() {
    std::string line;
    for (int c = Next(); c != -1 && c != '\n'; c = Next()) {
      if (c != '\r') line += static_cast<char>(c);
    }
    return line;
  }
};

// "cat:1" gives "cat", but "cat" without the stop byte gives "", the same as ":1".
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
    // A line without a colon has an empty word and loses its first byte here: "x12" reads as word
    // "" with kind 12.
    std::string kind_text = line.size() > entry_word.size() ? line.substr(entry_word.size() + 1) : "";
    lookup.last_word = entry_word;
    lookup.last_kind = ParseWordKind(kind_text);
    lookup.trace += "Slovo : " + entry_word + ". Druh : " + std::to_string(lookup.last_kind) + "\n";
    // No early return: the last matching entry decides, and the trace needs every line.
    if (entry_word == word) lookup.result = lookup.last_kind;
  } while (!reader.AtEnd());
  return lookup;
}

// Works on bytes, not lines: a byte that starts neither a key nor an accepted answer is passed
// over alone. So "ab*cat:" still names cat, and after a skip at the first '-' of "-a-b" the second
// '-' draws again and may print "b".
ReferenceScan ScanInReference(std::string_view file, std::string_view word, uint32_t state) {
  ReferenceScan scan;
  ByteReader reader{file};
  bool eligible = false;
  do {
    int c = reader.Next();
    if (c == '*') {
      // A key of another word does not clear eligible, so an answer below a later key can still be
      // taken.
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
    // The key is cut from the second byte up to the first colon, wherever the '*' stands: "*cat:"
    // gives "cat", "x*cat:" gives "*cat". Contains has already ruled out an empty line before
    // line[0] is read.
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
    // Insertions follow even a dropped line, so an edit can replace a line by dropping it and
    // inserting another.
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
  // Splits at each single blank, so two blanks in a row yield an empty word, which the length
  // check passes over.
  for (bool last = false; !last;) {
    size_t blank = rest.find(' ');
    last = blank == std::string::npos;
    std::string word = rest.substr(0, blank);
    rest = last ? "" : rest.substr(blank + 1);
    if (word.size() < 3) continue;
    // A word without an entry also looks up as 0. It is stored with the whole line as its first
    // answer and gets no reply yet. In "mama mama" the second word already finds kind 1 and is
    // scanned.
    if (lookup(word) < 1) {
      if (files.dictionary) *files.dictionary += word + ":1\n";
      if (files.knowledge) *files.knowledge += "*" + word + ":\n-" + std::string(line) + "\n";
      continue;
    }
    // Looks the word up a second time, so with tracing on its lookup lines are printed twice.
    if (lookup(word) >= 4) continue;
    if (!files.knowledge) continue;  // nothing to scan, and no copy is put in place
    // The scan must come before the copy, or the sentence being added for this word could be drawn
    // as its own reply.
    ReferenceScan scan = ScanInReference(*files.knowledge, word, state);
    output += scan.output;
    state = scan.state;
    ReferenceCopy copy = CopyInReference(*files.knowledge, line, word);
    files.knowledge = copy.copy;
    if (trace) output += copy.trace;
  }
  return output;
}

namespace {

// The words that the dictionary's lines name, each with the kind of the last
// line naming it: the text before a line's first ':', when there is one and
// it is not the first byte.
std::map<std::string, WordKind> DictionaryWords(std::string_view file) {
  std::map<std::string, WordKind> words;
  ByteReader reader{file};
  do {
    std::string line = reader.RestOfLine();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    // Assignment, not insertion, lets a later line replace the kind of an earlier one.
    words[line.substr(0, colon)] = ParseWordKind(line.substr(colon + 1));
  } while (!reader.AtEnd());
  return words;
}

// The knowledge file's lines as --stats and --show see them.
struct KnowledgeLine {
  enum { kAnswer, kKey, kOther } role = kOther;
  std::string text;
  std::string word;  // what a key line names; empty for none
};

std::vector<KnowledgeLine> KnowledgeLines(std::string_view file) {
  std::vector<KnowledgeLine> lines;
  ByteReader reader{file};
  do {
    KnowledgeLine line;
    line.text = reader.RestOfLine();
    // A leading '-' wins over any '*' further on, so "-a*b:" is an answer.
    if (!line.text.empty() && line.text[0] == '-') {
      line.role = KnowledgeLine::kAnswer;
    } else if (size_t star = line.text.find('*'); star != std::string::npos) {
      line.role = KnowledgeLine::kKey;
      // The colon is sought after the star: "a:b*cat:" names cat.
      size_t colon = line.text.find(':', star + 1);
      if (colon != std::string::npos) line.word = line.text.substr(star + 1, colon - star - 1);
    }
    lines.push_back(line);
  } while (!reader.AtEnd());
  return lines;
}

std::string PaddedTo(size_t width, const std::string& text) {
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

std::string StatsInReference(std::string_view dictionary, std::string_view knowledge) {
  uint64_t groups[3] = {};  // new, answered, ignored
  // Kinds below 1 are new, 1 to 3 answered, 4 and above ignored.
  for (const auto& [word, kind] : DictionaryWords(dictionary)) ++groups[kind < 1 ? 0 : kind < 4 ? 1 : 2];
  uint64_t key_lines = 0, answer_lines = 0;
  std::map<std::string, uint64_t> answers;
  // Points into the vector the loop runs over, which lives until the loop ends.
  const std::string* word = nullptr;  // the word of the key line above
  for (const KnowledgeLine& line : KnowledgeLines(knowledge)) {
    if (line.role == KnowledgeLine::kAnswer) {
      ++answer_lines;
      if (word) ++answers[*word];
    } else if (line.role == KnowledgeLine::kKey) {
      ++key_lines;
      // Answers below a key line that names no word count in the total but for no word.
      word = line.word.empty() ? nullptr : &line.word;
    }
  }
  const std::pair<std::string, uint64_t> rows[] = {
      {"words", groups[0] + groups[1] + groups[2]},
      {"  new", groups[0]},
      {"  answered", groups[1]},
      {"  ignored", groups[2]},
      {"key lines", key_lines},
      {"answers", answer_lines},
      {"dicdt.dat", dictionary.size()},
      {"zuvok.dat", knowledge.size()},
  };
  size_t width = 0;
  for (const auto& [label, value] : rows) width = std::max(width, std::to_string(value).size());
  std::string output;
  for (const auto& [label, value] : rows) {
    output += label + std::string(12 - label.size(), ' ') + PaddedTo(width, std::to_string(value));
    output += label.ends_with(".dat") ? " bytes\n" : "\n";
  }
  std::vector<std::pair<std::string, uint64_t>> most(answers.begin(), answers.end());
  // The map hands over the words in byte order, and the stable sort keeps that order among equal
  // counts.
  std::stable_sort(most.begin(), most.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (most.size() > 10) most.resize(10);
  if (!most.empty()) output += "\nanswers  word\n";
  for (const auto& [answered, count] : most)
    output += PaddedTo(7, std::to_string(count)) + "  " + answered + "\n";
  return output;
}

ReferenceShow ShowInReference(std::string_view dictionary, std::string_view knowledge,
                              std::string_view word) {
  const std::map<std::string, WordKind> words = DictionaryWords(dictionary);
  std::string kind = "new (not in the dictionary)";
  if (auto found = words.find(std::string(word)); found != words.end()) {
    const WordKind k = found->second;
    kind = std::string(k < 1 ? "new" : k < 4 ? "answered" : "ignored") + " (kind " + std::to_string(k) + ")";
  }
  std::string answers;
  uint64_t count = 0;
  bool in_block = false;
  for (const KnowledgeLine& line : KnowledgeLines(knowledge)) {
    // Lines of role kOther leave in_block alone, so a block runs on to the next key line.
    if (line.role == KnowledgeLine::kKey) in_block = !line.word.empty() && line.word == word;
    if (line.role == KnowledgeLine::kAnswer && in_block) {
      answers += line.text.substr(1) + "\n";
      ++count;
    }
  }
  ReferenceShow show;
  show.output = std::string(word) + ": " + kind + ", ";
  show.output += count == 0 ? "no answers" : std::to_string(count) + (count == 1 ? " answer" : " answers");
  show.output += "\n" + answers;
  // The status depends on the answers alone: a word in the dictionary without any still gives 1.
  show.status = count > 0 ? 0 : 1;
  return show;
}

ReferenceForget ForgetInReference(std::string_view knowledge, std::string_view sentence) {
  ReferenceForget forget;
  const std::string answer = "-" + std::string(sentence);
  ByteReader reader{knowledge};
  do {
    std::string line = reader.RestOfLine();
    // The line has lost its CRs by now, so "-ahoj\r" matches the sentence "ahoj".
    if (line == answer) {
      ++forget.removed;
    } else {
      forget.knowledge += line + "\n";
    }
  } while (!reader.AtEnd());
  // Gives back the original bytes, since the rebuilt text has lost its CRs and may have gained a
  // final LF.
  if (forget.removed == 0) forget.knowledge = knowledge;
  return forget;
}

}  // namespace zuvok::testing
