// ASCII letter case and hex digits: the one home of these byte helpers for
// every library. Only "A".."Z" and "a".."z" pair; every other byte (the code
// page's accented letters included) stays as it is. The code page's own
// letter pairs are Windows1252Lower's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

constexpr bool IsAsciiUpper(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z';
}
constexpr bool IsAsciiLower(unsigned char byte) {
  return byte >= 'a' && byte <= 'z';
}
constexpr unsigned char AsciiLowerByte(unsigned char byte) {
  return IsAsciiUpper(byte) ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}
constexpr unsigned char AsciiUpperByte(unsigned char byte) {
  return IsAsciiLower(byte) ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}
constexpr char AsciiLowerChar(char c) {
  return static_cast<char>(AsciiLowerByte(static_cast<unsigned char>(c)));
}

// The same for the eight bytes of a word at once (for loops over every byte
// of a page or a name): a byte gets 0x20 added exactly when it is in
// "A".."Z", whatever the other bytes hold.
constexpr std::uint64_t AsciiLowerWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  const std::uint64_t low7 = word & ~kHigh;
  const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;  // high bit: >= 'A'
  const std::uint64_t above_z = low7 + (0x7F - 'Z') * kOnes;     // high bit: > 'Z'
  const std::uint64_t upper = ~word & (at_least_a ^ above_z) & kHigh;
  return word | upper >> 2;
}

// `text` with "A".."Z" lower-cased.
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLowerChar(c);
  return out;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  }
  return true;
}

// The value of a hexadecimal digit (either letter case), or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexCase { kUpper, kLower };

// Appends the two hexadecimal digits of `byte`, the high one first.
inline void AppendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::kUpper) {
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// The byte a "%XY" escape at `at` of `text` stands for, or -1 when no valid
// escape (a "%" and two hexadecimal digits) starts there.
constexpr int PercentEscapeValue(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return -1;
  const int high = HexDigitValue(text[at + 1]);
  const int low = HexDigitValue(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// `text` with its valid "%XY" escapes decoded; everything else as it is.
inline std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const int value = PercentEscapeValue(text, at);
    if (value >= 0) {
      out += static_cast<char>(value);
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

}  // namespace quire
