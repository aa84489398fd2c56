// The keys of a terminal as the line editor takes them, read from a pipe,
// and the bytes of the lines it hands back.
#include "shell/key_reader.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace zuvok {
namespace {

// Runs the test in a locale of its own, and leaves the thread's as it was.
class InLocale {
 public:
  explicit InLocale(const char* name) : locale_(::newlocale(LC_CTYPE_MASK, name, nullptr)) {
    if (locale_ != nullptr) before_ = ::uselocale(locale_);
  }
  ~InLocale() {
    if (locale_ == nullptr) return;
    ::uselocale(before_);
    ::freelocale(locale_);
  }
  bool ok() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t before_ = nullptr;
};

constexpr std::string_view kKnown[] = {"[A", "OA", "b", "[1;5C"};

// The keys read from bytes, until the end of the input.
std::wstring KeysOf(const std::string& bytes) {
  int fds[2];
  if (::pipe(fds) != 0 || ::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  ::close(fds[1]);
  KeyReader reader(fds[0], kKnown);
  std::wstring keys;
  wchar_t key;
  KeyReader::Result result;
  while ((result = reader.Next(key)) == KeyReader::Result::kKey) keys += key;
  EXPECT_EQ(result, KeyReader::Result::kEnd) << bytes;
  ::close(fds[0]);
  return keys;
}

TEST(KeyReader, PassesKnownSequencesAndLeavesOutOthers) {
  InLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  const wchar_t escaped_ff = kEscapedByte + 0xff;
  const wchar_t escaped_c3 = kEscapedByte + 0xc3;
  struct Case {
    std::string bytes;
    std::wstring keys;
  };
  const Case cases[] = {
      {"ahoj", L"ahoj"},
      {"\x03\x7f\t\x0c", L"\x03\x7f\t\x0c"},
      {"a\x1b[Ab", L"a\x1b[Ab"},      // Up
      {"\x1bOA", L"\x1bOA"},          // Up, in the keypad's mode
      {"\x1b[1;5Cx", L"\x1b[1;5Cx"},  // Control-Right
      {"\x1b"
       "b",
       L"\x1b"
       "b"},                      // Alt-b
      {"\x1b[15~x", L"x"},        // F5, unknown
      {"\x1bOPy", L"y"},          // F1, unknown
      {"\x1bz", L""},             // Alt-z, unknown
      {"\x1b\x1b[A", L"\x1b[A"},  // a lone ESC, then Up
      {"\x1b[\x03"
       "A",
       L"\x03"
       "A"},                                                                  // cut short by a control byte
      {"\x1b[" + std::string(40, '1') + "A", std::wstring(10, L'1') + L"A"},  // too long for a key
      {"\x1b[", L""},                                                         // the input ends in a sequence
      {"\x1b\xc3\xa9", L"\u00e9"},  // ESC before a character stands alone
      {"x\xc3\xa9y", L"x\u00e9y"},
      {"\xff", std::wstring(1, escaped_ff)},
      {"\xc3x", std::wstring{escaped_c3, L'x'}},
      {"\xc3", std::wstring(1, escaped_c3)},  // the input ends in a character
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(c.bytes), c.keys) << "bytes: " << c.bytes;
}

// Every byte string comes back as it was, in a multibyte character set and
// in plain ASCII alike.
TEST(KeyReader, CharactersGiveBackTheirBytes) {
  const std::string texts[] = {
      "",         "ahoj svet",        "x\xc3\xa9y",           "\xff\xfe",   "\xc3",
      "\xe2\x82", "\xe2\x82\xac\x80", std::string("a\0b", 3), "\x1b[A\x7f",
  };
  for (const char* locale : {"C.UTF-8", "C"}) {
    InLocale scope(locale);
    ASSERT_TRUE(scope.ok()) << locale;
    for (const std::string& text : texts)
      EXPECT_EQ(BytesOf(CharactersOf(text)), text) << locale << ": " << text;
  }
  InLocale utf8("C.UTF-8");
  EXPECT_EQ(CharactersOf("\xc3\xa9\xe2\x82\xac"), L"\u00e9\u20ac");
}

}  // namespace
}  // namespace zuvok
