// The keys typed at a terminal, as the line editor takes them: characters
// of the terminal's character set, and the escape sequences of the keys
// that the editor knows.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zuvok {

// A byte that is no character of the character set travels as this code
// plus the byte, a code that no character has (a lone low surrogate), and
// becomes the same byte again: every byte typed reaches the program.
constexpr wchar_t kEscapedByte = 0xDC00;

// The characters of bytes, in the character set of the calling thread's
// locale, each byte that is not part of a character escaped.
std::wstring CharactersOf(std::string_view bytes);

// The bytes of characters: the inverse of CharactersOf.
std::string BytesOf(std::wstring_view characters);

// Reads the keys of a terminal from a descriptor. An escape sequence (ESC
// '[' ... final byte, ESC 'O' and one byte, or ESC and one byte) that is
// one of the known ones is handed out whole; any other is left out, so
// that a function key the editor does not know puts no stray characters in
// the line. Every other byte is handed out as in CharactersOf.
class KeyReader {
 public:
  enum class Result { kKey, kEnd, kInterrupted, kError };

  // known: the sequences after their ESC ("[A" for ESC [ A); they must
  // outlive the reader.
  KeyReader(int fd, std::span<const std::string_view> known);

  // The next key. kInterrupted: a signal arrived while the reader waited
  // for a key; nothing was lost and the call may be repeated. kEnd and
  // kError also leave out a sequence or character that the input ended in.
  Result Next(wchar_t& key);

  // Whether a key is there to be read without waiting.
  bool Pending() const;

 private:
  enum class Fill { kByte, kEnd, kInterrupted, kError };

  // Makes the byte at offset ahead of the next unread byte available,
  // waiting for input as needed; a signal interrupts only a wait for the
  // first byte.
  Fill Need(size_t ahead);
  // How many bytes an escape sequence at the next unread byte takes, and
  // whether it is known; 1 for an ESC that starts no sequence.
  Fill MeasureSequence(size_t& length);
  bool IsKnown(std::string_view sequence) const;
  Result KeyOf(Fill fill);

  int fd_;
  std::span<const std::string_view> known_;
  std::string pending_;  // read and not yet handed out
  std::wstring queue_;   // the keys of a known sequence, still to hand out
};

}  // namespace zuvok
