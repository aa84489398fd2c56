// Fuzzes the key reader with the bytes a terminal sends: a byte picks the
// character set (UTF-8 or plain ASCII) and whether the bytes are repeated
// into a long input, one seeds the sizes of the pieces they arrive in
// (each piece is read on its own, so that escape sequences and characters
// are cut anywhere), the rest are the bytes. The keys must be what the
// rules of the reader make of the bytes, whatever the pieces: a known
// sequence whole (ESC and its bytes), an unknown one left out, and between
// sequences every byte typed, as its character or escaped, so that the
// bytes of the keys are the bytes typed; an ASCII byte is its own key, and
// a well-formed UTF-8 character is one key in UTF-8.
#include <locale.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "shell/key_reader.h"

namespace {

using zuvok::fuzzing::Check;

constexpr std::string_view kKnown[] = {"[A",  "OA",    "[B",    "OB", "[C", "[D", "[H",   "OH", "[1~",
                                       "[3~", "[1;5C", "[1;3D", "b",  "f",  "d",  "\x7f", "[",  "O"};

bool IsKnown(std::string_view sequence) {
  for (std::string_view known : kKnown) {
    if (known == sequence) return true;
  }
  return false;
}

// The input as the rules cut it: text between sequences, and the known
// sequences (after their ESC).
struct Piece {
  bool sequence;
  std::string bytes;
};

// ESC '[', bytes 0x20-0x3f and a final byte 0x40-0x7e (cut short before any
// other byte, or after 31 bytes in all past the ESC); ESC 'O' and a
// printable byte; ESC and a printable byte or DEL; or ESC alone. A sequence
// that the input ends in is left out.
std::vector<Piece> PiecesOf(std::string_view bytes) {
  std::vector<Piece> pieces;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] != '\x1b') {
      size_t esc = bytes.find('\x1b', at);
      if (esc == std::string_view::npos) esc = bytes.size();
      pieces.push_back({false, std::string(bytes.substr(at, esc - at))});
      at = esc;
      continue;
    }
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    size_t end = at + 1;  // past the sequence
    bool whole = true;
    if (end >= bytes.size()) {
      whole = false;
    } else if (byte(end) == '[') {
      for (size_t i = end + 1;; ++i) {
        if (i >= bytes.size()) {
          whole = false;
          break;
        }
        if (byte(i) >= 0x40 && byte(i) <= 0x7e) {
          end = i + 1;
          break;
        }
        if (byte(i) < 0x20 || byte(i) > 0x3f || i - at == 32) {
          end = i;
          break;
        }
      }
    } else if (byte(end) == 'O') {
      if (end + 1 >= bytes.size()) {
        whole = false;
      } else {
        end += byte(end + 1) >= 0x20 && byte(end + 1) <= 0x7e ? 2 : 1;
      }
    } else if ((byte(end) >= 0x20 && byte(end) <= 0x7e) || byte(end) == 0x7f) {
      end += 1;
    }
    if (!whole) break;
    std::string sequence(bytes.substr(at + 1, end - at - 1));
    if (!sequence.empty() && IsKnown(sequence)) pieces.push_back({true, sequence});
    at = end;
  }
  return pieces;
}

// The character of a well-formed UTF-8 sequence at the front of bytes
// (none encoded longer than needed, no surrogate, none past U+10FFFF), and
// its size; 0 when there is none.
size_t WellFormedUtf8(std::string_view bytes, wchar_t& character) {
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  size_t size = first >= 0xc2 && first <= 0xdf   ? 2
                : first >= 0xe0 && first <= 0xef ? 3
                : first >= 0xf0 && first <= 0xf4 ? 4
                                                 : 0;
  if (size == 0 || bytes.size() < size) return 0;
  uint32_t code = first & (0x7f >> size);
  for (size_t i = 1; i < size; ++i) {
    const unsigned char next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = code << 6 | (next & 0x3f);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[size] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  character = static_cast<wchar_t>(code);
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const unsigned choices = fuzzing::TakeByte(input);
  uint32_t seed = fuzzing::TakeByte(input) * 2654435761u + 1;
  std::string bytes(input);
  if ((choices & 0x06) == 0x06) bytes = fuzzing::RepeatedTo(bytes, 9000 + (choices >> 3) * 997);
  const bool utf8 = !(choices & 0x01);
  static const locale_t kUtf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  static const locale_t kAscii = ::newlocale(LC_CTYPE_MASK, "C", nullptr);
  Check(kUtf8 && kAscii);
  const locale_t before = ::uselocale(utf8 ? kUtf8 : kAscii);

  // The pieces in which the bytes arrive: 1 to 8 bytes mostly, now and
  // then (and for a long input always) up to a whole read.
  std::vector<std::string_view> arrivals;
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t draw = seed >> 16;
    size_t piece = draw % 16 == 0 || bytes.size() > 4096 ? 1 + draw % 4096 : 1 + draw % 8;
    piece = std::min(piece, bytes.size() - at);
    arrivals.push_back(std::string_view(bytes).substr(at, piece));
    at += piece;
  }
  int fds[2];
  Check(::pipe(fds) == 0);
  // Each piece is written once the reader has taken all before it, so that
  // each read gets exactly one.
  std::thread writer([&] {
    for (std::string_view piece : arrivals) {
      for (int waiting = 1; waiting > 0;) {
        Check(::ioctl(fds[0], FIONREAD, &waiting) == 0);
        if (waiting > 0) sched_yield();
      }
      Check(::write(fds[1], piece.data(), piece.size()) == static_cast<ssize_t>(piece.size()));
    }
    ::close(fds[1]);
  });
  std::wstring keys;
  {
    KeyReader reader(fds[0], kKnown);
    wchar_t key;
    KeyReader::Result result;
    // A signal (the fuzzer's own timer) that comes while the reader waits
    // loses nothing, and the call is made again.
    while ((result = reader.Next(key)) != KeyReader::Result::kEnd) {
      Check(result == KeyReader::Result::kKey || result == KeyReader::Result::kInterrupted);
      if (result == KeyReader::Result::kKey) keys += key;
    }
    while ((result = reader.Next(key)) == KeyReader::Result::kInterrupted) {
    }
    Check(result == KeyReader::Result::kEnd);
  }
  writer.join();
  ::close(fds[0]);

  size_t at = 0;  // in keys
  for (const Piece& piece : PiecesOf(bytes)) {
    if (piece.sequence) {
      Check(at < keys.size() && keys[at++] == L'\x1b');
      for (char byte : piece.bytes) Check(at < keys.size() && keys[at++] == static_cast<unsigned char>(byte));
      continue;
    }
    std::string_view text = piece.bytes;
    while (!text.empty()) {
      Check(at < keys.size());
      const wchar_t key = keys[at++];
      const unsigned char first = static_cast<unsigned char>(text[0]);
      wchar_t character;
      if (first < 0x80) {
        Check(key == first);
      } else if (utf8 && WellFormedUtf8(text, character) > 0) {
        Check(key == character);
      } else if (!utf8) {
        Check(key == kEscapedByte + first);
      }
      const std::string key_bytes = BytesOf(std::wstring_view(&key, 1));
      Check(!key_bytes.empty() && text.starts_with(key_bytes));
      text.remove_prefix(key_bytes.size());
    }
  }
  Check(at == keys.size());
  ::uselocale(before);
  return 0;
}
