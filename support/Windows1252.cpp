/*
 * Converts between Windows-1252 bytes and UTF-8, and lower-cases bytes by the code page's letter
 * pairs. Decoding maps each byte to a code point, through the 32-entry table for 0x80..0x9F and as
 * itself otherwise, then appends that code point's UTF-8 form. Encoding walks the text one UTF-8
 * sequence at a time with NextCodePoint and maps each code point back to a byte with ByteFor,
 * which searches the same table. The strict encoder gives up at the first failure, while the lossy
 * one puts a replacement byte in its place.
 */
#include "support/Windows1252.h"

#include <array>
#include <cstdint>

namespace quire {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals
// Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

// Every value passed here comes from CodePointOf and fits in three bytes, so there is no four-byte
// branch. For example, 0xE9 takes the two-byte branch: 0xC0 | (0xE9 >> 6) gives 0xC3, and 0x80 |
// (0xE9 & 0x3F) gives 0xA9.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Code points 0x80..0x9F fall through to the table search, so only those the table lists get a
// byte back.
std::optional<char> ByteFor(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<char>(code_point);
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code_point) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at text[pos]; advances pos. Nothing on an invalid
// or overlong sequence (pos then advances by one byte).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
  // The caller must ensure pos < text.size(); both encoding loops check this before each call.
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  // A truncated sequence fails one byte at a time. For "E2 82" at the end of the text, the lead
  // fails here, then 0x82 matches no lead pattern, so the lossy encoder writes two replacements.
  if (pos + length > text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    // For C3 A9, the lead gives 3 and the continuation gives (3 << 6) | 0x29 = 0xE9, which is at
    // least the minimum 0x80. For the overlong C0 80, the result is 0, which falls below the
    // minimum.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return code_point;
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Each byte yields at least one UTF-8 byte, so the output is at least this long.
  out.reserve(bytes.size());
  for (char byte : bytes) AppendUtf8(out, CodePointOf(static_cast<unsigned char>(byte)));
  return out;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view text) {
  std::string out;
  // Each accepted code point uses at least one input byte and yields one output byte, so the
  // output never outgrows the input. Empty input gives an empty string, not nothing.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto code_point = NextCodePoint(text, pos);
    if (!code_point) return std::nullopt;
    const auto byte = ByteFor(*code_point);
    if (!byte) return std::nullopt;
    out += *byte;
  }
  return out;
}

std::string Utf8ToWindows1252Lossy(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto code_point = NextCodePoint(text, pos);
    const auto byte = code_point ? ByteFor(*code_point) : std::nullopt;
    out += byte ? *byte : replacement;
  }
  return out;
}

char Windows1252Lower(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 'A' && value <= 'Z') return static_cast<char>(value + 32);
  // Adding 32 moves 0xC0..0xDE onto 0xE0..0xFE; for example, 0xC9 becomes 0xE9.
  if (value >= 0xC0 && value <= 0xDE && value != 0xD7) return static_cast<char>(value + 32);
  switch (value) {
    case 0x8A:
      return static_cast<char>(0x9A);  // S with caron
    case 0x8C:
      return static_cast<char>(0x9C);  // OE
    case 0x8E:
      return static_cast<char>(0x9E);  // Z with caron
    case 0x9F:
      return static_cast<char>(0xFF);  // Y with diaeresis
    default:
      return byte;
  }
}

bool EqualsIgnoringCase1252(std::string_view a, std::string_view b) {
  // Strings of different lengths never match, because each pair is compared at the same position.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Windows1252Lower(a[i]) != Windows1252Lower(b[i])) return false;
  }
  return true;
}

}  // namespace quire
