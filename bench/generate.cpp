// Writes a deterministic knowledge file and dictionary for the benchmarks:
//   generate BYTES DIR [same-ends]
// DIR receives zuvok.dat (blocks of 1 to 8 answer lines of 3 to 12 words,
// until the file holds about BYTES bytes), dicdt.dat (every key word with
// kind 1), known.txt (20 key words spread over the file), new.txt (20
// words the dictionary does not hold), lines5.txt (6 lines of 5 key words
// each) and text.txt (10,000 lines of about 6 words: key words, new words
// and short ones mixed, as a text that a user teaches).
// With same-ends, every word of the knowledge file and the dictionary is a
// 'w', eight digits and an 'x': all begin and end with the same bytes, the
// vocabulary that defeats a search sifting by a needle's first and last
// bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t state = 88172645463325252ull;

uint32_t Next(uint32_t n) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<uint32_t>(state % n);
}

const char* const kSyllables[] = {"ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na",  "pe",
                                  "ri", "so", "tu", "va", "ze", "bo", "ca", "de", "fi", "go", "hu",  "ja",
                                  "ke", "li", "mo", "ne", "pi", "ro", "sa", "te", "vi", "zo", "str", "ov"};
constexpr uint32_t kSyllableCount = sizeof kSyllables / sizeof *kSyllables;

bool same_ends = false;

// A distinct word for every index: its digits in base kSyllableCount.
std::string Word(uint32_t index) {
  if (same_ends) {
    char word[16];
    std::snprintf(word, sizeof word, "w%08ux", index);
    return word;
  }
  std::string word;
  do {
    word += kSyllables[index % kSyllableCount];
    index /= kSyllableCount;
  } while (index > 0);
  while (word.size() < 4) word += "ka";
  return word;
}

FILE* Create(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "same-ends")) {
    std::fprintf(stderr, "usage: generate BYTES DIR [same-ends]\n");
    return 2;
  }
  same_ends = argc == 4;
  const uint64_t target = std::strtoull(argv[1], nullptr, 10);
  const std::string dir = argv[2];
  FILE* knowledge = Create(dir + "/zuvok.dat");
  FILE* dictionary = Create(dir + "/dicdt.dat");
  std::vector<std::string> keys;
  uint64_t written = 0;
  std::string block;
  for (uint32_t index = 0; written < target; ++index) {
    std::string key = Word(index * 7919u % 40000000u + 1000);
    block = "*" + key + ":\n";
    uint32_t answers = 1 + Next(8);
    for (uint32_t a = 0; a < answers; ++a) {
      block += '-';
      uint32_t words = 3 + Next(10);
      for (uint32_t w = 0; w < words; ++w) {
        if (w > 0) block += ' ';
        block += w == 0 ? key : Word(Next(60000000u) + 1000000u);
      }
      block += '\n';
    }
    std::fwrite(block.data(), 1, block.size(), knowledge);
    std::fprintf(dictionary, "%s:1\n", key.c_str());
    written += block.size();
    keys.push_back(key);
  }
  std::fclose(knowledge);
  std::fclose(dictionary);
  FILE* known = Create(dir + "/known.txt");
  for (size_t i = 0; i < 20; ++i) std::fprintf(known, "%s\n", keys[(2 * i + 1) * keys.size() / 40].c_str());
  std::fclose(known);
  FILE* fresh = Create(dir + "/new.txt");
  for (uint32_t i = 0; i < 20; ++i) std::fprintf(fresh, "qx%s\n", Word(i).c_str());
  std::fclose(fresh);
  FILE* lines5 = Create(dir + "/lines5.txt");
  for (size_t i = 0; i < 6; ++i) {
    for (size_t k = 0; k < 5; ++k) {
      std::fprintf(lines5, "%s%s", k ? " " : "",
                   keys[(7 * i + 3 * k + 1) * keys.size() / 61 % keys.size()].c_str());
    }
    std::fprintf(lines5, "\n");
  }
  std::fclose(lines5);
  FILE* text = Create(dir + "/text.txt");
  for (uint32_t line = 0; line < 10000; ++line) {
    uint32_t words = 4 + Next(5);
    for (uint32_t w = 0; w < words; ++w) {
      if (w > 0) std::fputc(' ', text);
      switch (Next(4)) {
        case 0:
          std::fputs(keys[Next(static_cast<uint32_t>(keys.size()))].c_str(), text);
          break;
        case 1:
          std::fprintf(text, "qz%s", Word(Next(3000)).c_str());  // new at first, then known
          break;
        case 2:
          std::fputs("a", text);
          break;
        default:
          std::fputs(Word(Next(60000000u) + 1000000u).c_str(), text);
      }
    }
    std::fputc('\n', text);
  }
  std::fclose(text);
  std::fprintf(stdout, "%zu blocks, %llu bytes\n", keys.size(), static_cast<unsigned long long>(written));
  return 0;
}
