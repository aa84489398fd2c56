// The table of --stats against a std::map: many words, some long, entries
// taken again (the later decides), words looked up in order, out of order
// and new, while the table and its records grow past their first sizes
// several times.
#include "store/inventory/word_tally.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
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
    // Sizes told in one, two and three pieces of 7 bits.
    if (random() % 1000 == 0) word += std::string(random() % 2 ? 130 : 17000, 'y');
    words.push_back(word);
  }
  struct Expected {
    uint64_t answers = 0;
    std::optional<KindGroup> group;
  };
  std::map<std::string, Expected> expected;
  WordTallies tallies;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordKind kind = static_cast<WordKind>(random() % 7) - 2;
    const DictionaryEntry entry{words[i], kind};
    tallies.TakeEntries({&entry, 1});
    expected[words[i]].group = kind < 1   ? KindGroup::kNew
                               : kind < 4 ? KindGroup::kAnswered
                                          : KindGroup::kIgnored;
  }
  // Key words: the entries in order (the cursor), some out of order, some
  // new; each with answers.
  for (size_t i = 0; i < words.size() + 30000; ++i) {
    const std::string word = i < words.size() && random() % 10 ? words[i]
                             : random() % 2                    ? words[random() % words.size()]
                                                               : "novy" + std::to_string(random() % 40000);
    const uint64_t answers = random() % 4;
    tallies.AddAnswers(tallies.Of(word), answers);
    expected[word].answers += answers;
  }
  ASSERT_EQ(tallies.size(), expected.size());
  std::map<std::string, Expected> found;
  tallies.ForEach([&](std::string_view word, const Tally& tally) {
    EXPECT_TRUE(found.emplace(std::string(word), Expected{tally.answers, tally.group}).second)
        << "twice: " << word;
  });
  ASSERT_EQ(found.size(), expected.size());
  for (const auto& [word, want] : expected) {
    const Expected& got = found[word];
    ASSERT_EQ(got.answers, want.answers) << word;
    ASSERT_EQ(got.group, want.group) << word;
  }
}

}  // namespace
}  // namespace zuvok
