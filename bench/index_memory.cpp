// The memory of the indexes that a conversation keeps, for the benchmarks:
//   index_memory DIR
// Builds the knowledge file's and the dictionary's index from the data
// files in DIR, as the first line of a conversation does, and prints the
// bytes each holds, the distinct words of each, and the bytes per word.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "store/durable/file_set.h"
#include "store/files/data_file.h"
#include "store/knowledge/knowledge_index.h"

int main(int argc, char** argv) {
  using namespace zuvok;
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: index_memory DIR\n");
    return 2;
  }
  FileIndexes indexes;
  size_t words = 0;
  for (const char* name : {kKnowledgeFileName, kDictionaryFileName}) {
    DataFile file;
    file.Bind(name);
    file.OpenForReading();
    struct stat status;
    if (!file.StatusNow(status)) return 1;
    if (name == std::string(kKnowledgeFileName)) {
      indexes.knowledge.Build(file, FileIdentity::Of(status));
    } else {
      indexes.dictionary.Build(file, FileIdentity::Of(status));
    }
    file.Shut();
  }
  words = indexes.dictionary.Words();
  const size_t knowledge = indexes.knowledge.MemoryBytes(), dictionary = indexes.dictionary.MemoryBytes();
  std::printf("knowledge index %zu bytes, dictionary index %zu bytes, %zu words, %.1f bytes a word\n",
              knowledge, dictionary, words,
              static_cast<double>(knowledge + dictionary) / static_cast<double>(words));
  return 0;
}
