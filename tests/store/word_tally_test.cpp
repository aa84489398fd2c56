// The table of --stats against a std::map: many words, entries taken again
// (the later decides), words looked up in order, out of order and new, while
// the table grows past its first size several times.
#include "store/word_tally.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace zuvok {
namespace {

TEST(WordTallies, AsAMapOfWords) {
  std::mt19937 random(42);
  std::vector<std::string> words;
  for (int i = 0; i < 100000; ++i) {
    // Lengths around 8, where a word's bytes are hashed in pieces of 8.
    std::string word = "w" + std::to_string(random() % 80000);
    word += std::string(random() % 12, 'x');
    words.push_back(word);
  }
  struct Expected {
    uint64_t answers = 0;
    WordKind kind = 0;
    bool in_dictionary = false;
  };
  std::map<std::string, Expected> expected;
  WordTallies tallies;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordKind kind = static_cast<WordKind>(random() % 7) - 2;
    tallies.TakeEntry(words[i], kind);
    expected[words[i]].kind = kind;
    expected[words[i]].in_dictionary = true;
  }
  // Key words: the entries in order (the cursor), some out of order, some
  // new; each with answers.
  for (size_t i = 0; i < words.size() + 30000; ++i) {
    const std::string word = i < words.size() && random() % 10 ? words[i]
                             : random() % 2                    ? words[random() % words.size()]
                                                               : "novy" + std::to_string(random() % 40000);
    const uint64_t answers = random() % 4;
    tallies.Of(word).answers += answers;
    expected[word].answers += answers;
  }
  ASSERT_EQ(tallies.size(), expected.size());
  std::map<std::string, Expected> found;
  for (size_t i = 0; i < tallies.size(); ++i) {
    const Tally& tally = tallies.TallyAt(i);
    ASSERT_TRUE(
        found.emplace(std::string(tallies.Word(i)), Expected{tally.answers, tally.kind, tally.in_dictionary})
            .second)
        << "twice: " << tallies.Word(i);
  }
  for (const auto& [word, want] : expected) {
    const Expected& got = found[word];
    ASSERT_EQ(got.answers, want.answers) << word;
    ASSERT_EQ(got.kind, want.kind) << word;
    ASSERT_EQ(got.in_dictionary, want.in_dictionary) << word;
  }
}

}  // namespace
}  // namespace zuvok
