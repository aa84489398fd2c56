// The map of a batch's words: every word added is found with its value,
// and no other, through growth and after clearing.
#include "store/learning/word_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvok {
namespace {

// Words of every length up to 20 (every way the hash loads a word's
// bytes), and words that differ from them in one byte or in length.
TEST(WordMap, FindsTheWordsAddedAndNoOthers) {
  std::vector<std::string> words, others;
  for (int i = 0; i < 6000; ++i) {
    std::string word(static_cast<size_t>(i % 21), 'a');
    for (size_t k = 0, n = static_cast<size_t>(i); k < word.size(); ++k, n /= 5) word[k] = "pes:*"[n % 5];
    word += std::to_string(i);
    words.push_back(word);
    std::string other = word;
    other[other.size() / 2] = '-';
    others.push_back(other);
    others.push_back(word + "x");
    others.push_back(word.substr(1));
  }
  others.push_back("");
  WordMap<int> map;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < words.size(); ++i) map[words[i]] = static_cast<int>(i);
    map[words[7]] += 1000;  // a word added again is the same entry
    for (size_t i = 0; i < words.size(); ++i) {
      const int* value = map.Find(words[i]);
      ASSERT_NE(value, nullptr) << words[i];
      EXPECT_EQ(*value, static_cast<int>(i) + (i == 7 ? 1000 : 0)) << words[i];
    }
    for (const std::string& other : others) EXPECT_EQ(map.Find(other), nullptr) << other;
    map.Clear();
    for (const std::string& word : words) ASSERT_EQ(map.Find(word), nullptr) << word << " after Clear";
    map.Reserve(words.size());
  }
}

}  // namespace
}  // namespace zuvok
