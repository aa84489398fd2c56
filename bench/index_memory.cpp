// The memory and the build time of the indexes that a conversation keeps,
// for the benchmarks:
//   index_memory DIR [ROUNDS]
// Builds the knowledge file's and the dictionary's index from the data
// files in DIR, as the first line of a conversation does, ROUNDS times (5
// by default), and prints on one line the words of each, the bytes the two
// hold together per distinct word, what each would hold alone, the median
// time of each build, and the time a lookup of a word of the dictionary
// takes in both (its kind, and its lines).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "store/durable/file_set.h"
#include "store/files/data_file.h"
#include "store/knowledge/knowledge_index.h"

namespace {

using namespace zuvok;

// Builds index from the file named name; false where it cannot be read.
template <typename Index>
bool BuildFrom(const char* name, Index& index) {
  DataFile file;
  file.Bind(name);
  file.OpenForReading();
  struct stat status;
  if (!file.StatusNow(status)) return false;
  index.Build(file, FileIdentity::Of(status));
  file.Shut();
  return index.Serves(FileIdentity::Of(status));
}

// The words that the dictionary names, each once.
std::vector<std::string> DictionaryWords() {
  std::vector<std::string> words;
  std::ifstream dictionary(kDictionaryFileName);
  for (std::string line; std::getline(dictionary, line);) {
    if (const size_t colon = line.find(':'); colon != std::string::npos)
      words.push_back(line.substr(0, colon));
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  if (argc < 2 || argc > 3 || rounds < 1 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: index_memory DIR [ROUNDS]\n");
    return 2;
  }
  std::vector<double> knowledge_ms, dictionary_ms, lookup_ns;
  const std::vector<std::string> asked = DictionaryWords();
  std::vector<Opener> openers;
  std::vector<uint64_t> places;
  uint64_t found = 0;
  size_t together = 0, words = 0, knowledge_words = 0, dictionary_words = 0;
  for (int round = 0; round < rounds; ++round) {
    FileIndexes indexes;
    const auto start = std::chrono::steady_clock::now();
    if (!BuildFrom(kKnowledgeFileName, indexes.knowledge)) return 1;
    const auto middle = std::chrono::steady_clock::now();
    if (!BuildFrom(kDictionaryFileName, indexes.dictionary)) return 1;
    const auto end = std::chrono::steady_clock::now();
    knowledge_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
    dictionary_ms.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    for (const std::string& word : asked) {
      found += static_cast<uint64_t>(indexes.dictionary.KindOf(word));
      indexes.knowledge.Find(word, openers, places);
      found += places.size();
    }
    const auto looked = std::chrono::steady_clock::now();
    lookup_ns.push_back(std::chrono::duration<double, std::nano>(looked - end).count() /
                        static_cast<double>(std::max<size_t>(1, asked.size())));
    together = indexes.MemoryBytes();
    words = indexes.Words();
    knowledge_words = indexes.knowledge.Words();
    dictionary_words = indexes.dictionary.Words();
  }
  KnowledgeIndex knowledge;
  DictionaryIndex dictionary;
  if (!BuildFrom(kKnowledgeFileName, knowledge) || !BuildFrom(kDictionaryFileName, dictionary)) return 1;
  auto per = [](size_t bytes, size_t count) {
    return static_cast<double>(bytes) / static_cast<double>(count);
  };
  std::printf(
      "knowledge index %zu words, dictionary index %zu words, %zu distinct: %zu bytes, %.1f bytes a word "
      "(knowledge alone %.1f, dictionary alone %.1f); builds %.1f ms and %.1f ms; a lookup %.0f ns (%llu)\n",
      knowledge_words, dictionary_words, words, together, per(together, words),
      per(knowledge.MemoryBytes(), knowledge.Words()), per(dictionary.MemoryBytes(), dictionary.Words()),
      Median(knowledge_ms), Median(dictionary_ms), Median(lookup_ns), static_cast<unsigned long long>(found));
  return 0;
}
