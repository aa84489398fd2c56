// Writes a deterministic Slovak-like text for the benchmarks, one that looks
// like natural language to the program's searches:
//   natural BYTES DIR
//   natural --lines N DIR
// DIR receives train.txt (lines to be learned with --learn, until the
// knowledge file that they make holds about BYTES bytes, or N lines) and
// typed.txt (20 more lines of the same text, held out of train.txt, to be
// typed).
//
// The vocabulary holds 50,000 words under a Zipf law. The commonest are the
// short function words of Slovak (written without diacritics); the rest are
// built from Slovak-like syllables and endings, the shorter ones ranked
// higher, so that, as in natural text, the frequent words are short and
// share their first letters (p, s, n, v, k, ...) and their last ones (a, e,
// o, i, u, y, m, ...). Lines hold 4 to 14 words; some begin with a capital,
// end in a full stop or a question mark, or hold a comma.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;

uint64_t Next64() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

uint32_t Next(uint32_t n) { return static_cast<uint32_t>(Next64() % n); }

double Uniform() { return static_cast<double>(Next64() >> 11) * (1.0 / 9007199254740992.0); }

struct Weighted {
  const char* text;
  uint32_t weight;
};

template <size_t N>
const char* Pick(const Weighted (&choices)[N]) {
  uint32_t total = 0;
  for (const Weighted& choice : choices) total += choice.weight;
  uint32_t draw = Next(total);
  for (const Weighted& choice : choices) {
    if (draw < choice.weight) return choice.text;
    draw -= choice.weight;
  }
  return choices[N - 1].text;
}

// The commonest words, in the order of their ranks.
const char* const kFunctionWords[] = {
    "a",     "v",     "sa",    "na",    "je",   "to",   "ze",   "s",     "z",     "do",    "o",
    "ako",   "aj",    "by",    "pre",   "ale",  "k",    "so",   "ktory", "tak",   "som",   "uz",
    "ich",   "len",   "od",    "po",    "za",   "si",   "su",   "bol",   "ma",    "mi",    "co",
    "ked",   "este",  "ten",   "tu",    "ani",  "pri",  "nie",  "bolo",  "bola",  "boli",  "sme",
    "ste",   "jeho",  "jej",   "ho",    "mu",   "vo",   "zo",   "ku",    "bez",   "nad",   "pod",
    "cez",   "medzi", "teda",  "preto", "lebo", "iba",  "vsak", "potom", "teraz", "velmi", "viac",
    "ktora", "ktore", "ktori", "alebo", "tiez", "kde",  "tam",  "tom",   "toho",  "tej",   "tie",
    "tych",  "nas",   "vas",   "mne",   "sebe", "mal",  "mala", "mali",  "moze",  "treba", "musi",
    "chce",  "vie",   "ide",   "rok",   "dnes", "vela", "malo", "nic",   "aby",   "ak",    "hoci",
    "az",    "kym",   "ona",   "ono",   "oni",  "my",   "vy",   "ja",    "ty",    "on",    "pretoze"};

// Consonants and clusters that open a syllable, by how often Slovak opens
// one with them; the empty one opens with the vowel.
const Weighted kOnsets[] = {{"p", 40}, {"s", 38}, {"n", 34},  {"v", 36},  {"k", 32}, {"d", 28}, {"t", 30},
                            {"z", 22}, {"m", 26}, {"r", 26},  {"l", 24},  {"b", 14}, {"h", 12}, {"j", 10},
                            {"c", 10}, {"ch", 6}, {"st", 12}, {"pr", 14}, {"tr", 8}, {"sp", 5}, {"kr", 6},
                            {"zn", 3}, {"sk", 5}, {"dl", 2},  {"vl", 3},  {"sl", 4}, {"pl", 5}, {"br", 3},
                            {"dr", 4}, {"gr", 2}, {"hr", 3},  {"zd", 2},  {"sv", 4}, {"kv", 2}, {"cl", 2},
                            {"sn", 2}, {"zl", 2}, {"f", 3},   {"g", 3},   {"", 30}};

const Weighted kVowels[] = {{"a", 30}, {"o", 30}, {"e", 26}, {"i", 22}, {"u", 10}, {"y", 8},
                            {"ia", 4}, {"ie", 4}, {"iu", 1}, {"ou", 3}, {"r", 2},  {"l", 1}};

// The endings that inflection puts on a stem; the empty one leaves the
// stem's last vowel at the end.
const Weighted kEndings[] = {
    {"", 60},   {"a", 30},   {"e", 22},  {"o", 18},   {"i", 14},  {"u", 14},  {"y", 12},  {"om", 14},
    {"ov", 10}, {"ej", 10},  {"ch", 8},  {"ho", 8},   {"mu", 5},  {"ia", 6},  {"ie", 6},  {"ou", 6},
    {"ami", 4}, {"ach", 5},  {"ym", 5},  {"ych", 5},  {"eho", 5}, {"emu", 3}, {"ost", 4}, {"ny", 6},
    {"na", 6},  {"ne", 6},   {"li", 5},  {"la", 5},   {"lo", 5},  {"l", 5},   {"t", 6},   {"at", 5},
    {"it", 5},  {"ovat", 3}, {"cia", 3}, {"stvo", 2}, {"ka", 5},  {"ko", 4},  {"ok", 4},  {"ec", 3},
    {"m", 6},   {"s", 3},    {"n", 4},   {"k", 3},    {"j", 3},   {"v", 2}};

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

// Syllables of an onset and a vowel (only the first may lack the onset;
// r and l are vowels only between consonants), then an ending, which
// replaces the stem's last vowel where it begins with one of its own.
std::string GeneratedWord() {
  static const uint32_t kSyllables[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 4};
  std::string word;
  for (uint32_t s = kSyllables[Next(10)]; s > 0; --s) {
    std::string onset;
    do onset = Pick(kOnsets);
    while (onset.empty() && !word.empty());
    std::string vowel;
    do vowel = Pick(kVowels);
    while (!IsVowel(vowel[0]) && (onset.empty() || onset.find_first_of("rl") != std::string::npos));
    word.append(onset).append(vowel);
  }
  std::string ending = Pick(kEndings);
  if (!ending.empty() && IsVowel(ending[0]) && IsVowel(word.back())) word.pop_back();
  return word.append(ending);
}

// Every word of the vocabulary, the commonest first.
std::vector<std::string> Vocabulary(size_t size) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  for (const char* word : kFunctionWords) {
    if (seen.insert(word).second) words.push_back(word);
  }
  std::vector<std::pair<double, std::string>> generated;
  while (seen.size() < size) {
    std::string word = GeneratedWord();
    if (word.size() < 3 || word.size() > 16 || !seen.insert(word).second) continue;
    generated.emplace_back(static_cast<double>(word.size()) + 3.0 * Uniform(), std::move(word));
  }
  std::sort(generated.begin(), generated.end());
  for (auto& [rank, word] : generated) words.push_back(std::move(word));
  return words;
}

class Text {
 public:
  explicit Text(std::vector<std::string> words) : words_(std::move(words)) {
    double total = 0;
    for (size_t rank = 0; rank < words_.size(); ++rank) {
      total += 1.0 / (static_cast<double>(rank) + 2.7);  // Zipf-Mandelbrot, exponent 1
      cumulative_.push_back(total);
    }
  }

  // One line, and the bytes that learning it adds to the knowledge file:
  // the line under each of its words of 3 bytes or more.
  std::pair<std::string, uint64_t> Line() {
    std::string line;
    uint64_t stored = 0;
    const uint32_t count = 4 + Next(11);
    for (uint32_t w = 0; w < count; ++w) {
      std::string word = words_[Draw()];
      if (w == 0 && Next(2) == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      if (w + 1 == count && Next(2) == 0) word += Next(4) == 0 ? '?' : '.';
      if (w + 1 < count && Next(20) == 0) word += ',';
      if (w > 0) line += ' ';
      line += word;
      if (word.size() >= 3) {
        ++stored;
        if (keys_.insert(word).second) key_bytes_ += word.size() + 3;
      }
    }
    return {line, stored * (line.size() + 2)};
  }

  uint64_t key_bytes() const { return key_bytes_; }

 private:
  size_t Draw() {
    double at = Uniform() * cumulative_.back();
    return static_cast<size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), at) -
                               cumulative_.begin());
  }

  const std::vector<std::string> words_;
  std::vector<double> cumulative_;
  std::unordered_set<std::string> keys_;
  uint64_t key_bytes_ = 0;
};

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
  const bool by_lines = argc == 4 && std::string(argv[1]) == "--lines";
  if (argc != 3 && !by_lines) {
    std::fprintf(stderr, "usage: natural BYTES DIR | natural --lines N DIR\n");
    return 2;
  }
  const uint64_t target = std::strtoull(argv[by_lines ? 2 : 1], nullptr, 10);
  const std::string dir = argv[by_lines ? 3 : 2];
  Text text(Vocabulary(50000));
  FILE* train = Create(dir + "/train.txt");
  uint64_t answers = 0;
  size_t lines = 0;
  while (by_lines ? lines < target : answers + text.key_bytes() < target) {
    auto [line, stored] = text.Line();
    std::fprintf(train, "%s\n", line.c_str());
    answers += stored;
    ++lines;
  }
  std::fclose(train);
  FILE* typed = Create(dir + "/typed.txt");
  for (int i = 0; i < 20; ++i) std::fprintf(typed, "%s\n", text.Line().first.c_str());
  std::fclose(typed);
  std::printf("%zu lines, a knowledge file of %llu bytes\n", lines,
              static_cast<unsigned long long>(answers + text.key_bytes()));
  return 0;
}
