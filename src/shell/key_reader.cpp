// The keys typed at a terminal, as the line editor takes them.
#include "shell/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>

namespace zuvok {
namespace {

constexpr unsigned char kEscape = 0x1b;
// Longer than any sequence a key sends; what goes on past it is text.
constexpr size_t kLongestSequence = 32;

bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7e; }
bool IsPrintable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7e; }

// How many bytes of text (at least one) the next character takes, and the
// character, in the thread's locale; a byte that starts no character is
// escaped. complete: whether text may still go on after its end.
size_t DecodeCharacter(std::string_view text, bool complete, wchar_t& character) {
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    character = static_cast<wchar_t>(first);
    return 1;
  }
  std::mbstate_t state = {};
  size_t taken = std::mbrtowc(&character, text.data(), text.size(), &state);
  if (taken == static_cast<size_t>(-2) && !complete && text.size() < MB_LEN_MAX)
    return 0;  // wait for the rest
  if (taken == static_cast<size_t>(-1) || taken == static_cast<size_t>(-2) || taken == 0) {
    character = kEscapedByte + static_cast<wchar_t>(first);
    return 1;
  }
  return taken;
}

}  // namespace

std::wstring CharactersOf(std::string_view bytes) {
  std::wstring characters;
  while (!bytes.empty()) {
    wchar_t character;
    bytes.remove_prefix(DecodeCharacter(bytes, true, character));
    characters += character;
  }
  return characters;
}

std::string BytesOf(std::wstring_view characters) {
  std::string bytes;
  std::mbstate_t state = {};
  for (wchar_t character : characters) {
    if (character >= 0 && character < 0x80) {
      bytes += static_cast<char>(character);
    } else if (character >= kEscapedByte + 0x80 && character <= kEscapedByte + 0xff) {
      bytes += static_cast<char>(character - kEscapedByte);
    } else {
      char encoded[MB_LEN_MAX];
      size_t size = std::wcrtomb(encoded, character, &state);
      // Every character came from bytes of this character set, so it has
      // an encoding; one that has none could only be left out.
      if (size != static_cast<size_t>(-1)) bytes.append(encoded, size);
    }
  }
  return bytes;
}

KeyReader::KeyReader(int fd, std::span<const std::string_view> known) : fd_(fd), known_(known) {}

KeyReader::Fill KeyReader::Need(size_t ahead) {
  while (pending_.size() <= ahead) {
    // Waiting in poll, which a signal interrupts even where the read would
    // go on: the editor hears of a new size or a continue at once.
    pollfd wait = {fd_, POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno != EINTR) return Fill::kError;
      if (ahead == 0) return Fill::kInterrupted;
      continue;
    }
    char bytes[4096];
    ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      pending_.append(bytes, static_cast<size_t>(n));
    } else if (n == 0) {
      return Fill::kEnd;
    } else if (errno != EINTR && errno != EAGAIN) {
      return Fill::kError;
    }
  }
  return Fill::kByte;
}

KeyReader::Fill KeyReader::MeasureSequence(size_t& length) {
  Fill fill = Need(1);
  if (fill != Fill::kByte) return fill;
  unsigned char second = static_cast<unsigned char>(pending_[1]);
  length = 2;
  if (second == '[') {
    for (size_t at = 2;; ++at) {
      if ((fill = Need(at)) != Fill::kByte) return fill;
      unsigned char byte = static_cast<unsigned char>(pending_[at]);
      length = at + 1;
      if (IsFinalByte(byte)) return Fill::kByte;
      // A byte that no sequence holds, or a sequence too long for a key,
      // cuts it short; that byte is read anew.
      if (byte < 0x20 || byte > 0x3f || at == kLongestSequence) {
        length = at;
        return Fill::kByte;
      }
    }
  }
  if (second == 'O') {
    if ((fill = Need(2)) != Fill::kByte) return fill;
    if (IsPrintable(static_cast<unsigned char>(pending_[2]))) length = 3;
    return Fill::kByte;
  }
  // ESC and a printable byte or DEL, as Alt and a key sends it; before any
  // other byte the ESC stands alone.
  if (!IsPrintable(second) && second != 0x7f) length = 1;
  return Fill::kByte;
}

bool KeyReader::IsKnown(std::string_view sequence) const {
  return std::find(known_.begin(), known_.end(), sequence) != known_.end();
}

KeyReader::Result KeyReader::KeyOf(Fill fill) {
  if (fill == Fill::kInterrupted) return Result::kInterrupted;
  return fill == Fill::kEnd ? Result::kEnd : Result::kError;
}

KeyReader::Result KeyReader::Next(wchar_t& key) {
  for (;;) {
    if (!queue_.empty()) {
      key = queue_.front();
      queue_.erase(0, 1);
      return Result::kKey;
    }
    Fill fill = Need(0);
    if (fill != Fill::kByte) return KeyOf(fill);
    if (static_cast<unsigned char>(pending_[0]) == kEscape) {
      size_t length = 0;
      if ((fill = MeasureSequence(length)) != Fill::kByte) {
        pending_.clear();  // the input ended inside a sequence
        return KeyOf(fill);
      }
      std::string_view sequence = std::string_view(pending_).substr(1, length - 1);
      if (length > 1 && IsKnown(sequence)) queue_ = L'\x1b' + CharactersOf(sequence);
      pending_.erase(0, length);  // an unknown sequence is left out
      continue;
    }
    for (;;) {
      size_t taken = DecodeCharacter(pending_, false, key);
      if (taken > 0) {
        pending_.erase(0, taken);
        return Result::kKey;
      }
      // A character that goes on in bytes not yet read; should the input
      // end first, its bytes are escaped.
      if (Need(pending_.size()) != Fill::kByte) {
        DecodeCharacter(pending_, true, key);
        pending_.erase(0, 1);
        return Result::kKey;
      }
    }
  }
}

bool KeyReader::Pending() const {
  if (!pending_.empty() || !queue_.empty()) return true;
  pollfd ready = {fd_, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

}  // namespace zuvok
