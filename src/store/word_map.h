// A map keyed by words, fast at ruling out the words it does not hold.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace zuvok {

// A map keyed by the words of a batch, with a test that rules out most of
// the other words without hashing them whole: a rewrite looks up the key of
// every line of the knowledge file, and most keys are not the batch's.
template <typename Value>
class WordMap {
 public:
  Value& operator[](std::string_view word) {
    filter_.set(Slot(word));
    shortest_ = std::min(shortest_, word.size());
    longest_ = std::max(longest_, word.size());
    return map_[word];
  }
  Value* Find(std::string_view word) {
    if (word.size() < shortest_ || word.size() > longest_ || !filter_.test(Slot(word))) return nullptr;
    auto found = map_.find(word);
    return found == map_.end() ? nullptr : &found->second;
  }
  void Reserve(size_t count) { map_.reserve(count); }
  void Clear() {
    filter_.reset();
    map_.clear();
    shortest_ = SIZE_MAX;
    longest_ = 0;
  }

 private:
  static size_t Slot(std::string_view word) {
    uint64_t head = 0;
    std::memcpy(&head, word.data(), std::min(word.size(), sizeof head));
    return static_cast<size_t>(((head ^ word.size()) * 0x9e3779b97f4a7c15u) >> (64 - kFilterBits));
  }

  static constexpr int kFilterBits = 18;
  std::bitset<size_t{1} << kFilterBits> filter_;
  std::unordered_map<std::string_view, Value> map_;
  size_t shortest_ = SIZE_MAX;
  size_t longest_ = 0;
};

}  // namespace zuvok
