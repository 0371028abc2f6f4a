/*
 * Turns the raw bytes of a page's text, such as its title, into UTF-8 for display. DeclaredCharset
 * finds a charset name near the top of the page, PageTextToUtf8 converts the text by that label,
 * DecodeHtmlReferences replaces character references, and TitleForDisplay chains these three and
 * then collapses white space. Bytes that cannot be read become U+FFFD rather than stopping the
 * conversion.
 */
#include "support/HtmlCharacters.h"

#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "support/Ascii.h"
#include "support/CaselessFind.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Does not range-check `code`. Callers pass values from NumericReferenceCharacter, which are at
// most 0x10FFFF, or from libxml's entity table. Example: 0xE9 becomes 0xC3 0xA9.
void AppendCodePoint(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at bytes[at], or 0.
std::size_t ValidSequenceAt(std::string_view bytes, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // Example: C3 A9 gives 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = 0xE9.
  std::uint32_t code = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, which is below the minimum of 0x80), values beyond
  // Unicode and UTF-16 surrogates.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Each byte that starts no valid sequence becomes one U+FFFD, and the scan resumes at the very
// next byte. A broken three-byte run can therefore yield up to three replacements, but the output
// is always valid UTF-8.
std::string RepairedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = ValidSequenceAt(bytes, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

// Labels browsers read as UTF-8 and as Windows-1252 (the WHATWG encoding
// labels of both, and the UTF-16 ones, which a meta element cannot mean).
constexpr std::array<std::string_view, 11> kUtf8Labels = {"unicode-1-1-utf-8",
                                                          "unicode11utf8",
                                                          "unicode20utf8",
                                                          "utf-8",
                                                          "utf8",
                                                          "x-unicode20utf8",
                                                          "utf-16",
                                                          "utf-16le",
                                                          "utf-16be",
                                                          "unicode",
                                                          "ucs-2"};
constexpr std::array<std::string_view, 17> kWindows1252Labels = {
    "ansi_x3.4-1968", "ascii",           "cp1252",     "cp819",     "csisolatin1",
    "ibm819",         "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",
    "iso_8859-1",     "iso_8859-1:1987", "l1",         "latin1",    "us-ascii",
    "windows-1252",   "x-cp1252"};

// The comparison is exact, so the label must already be lowercased, as PageTextToUtf8 does.
bool Among(std::string_view label, auto&& labels) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Converts with iconv; nothing when it does not know the label.
std::optional<std::string> ConvertedByPlatform(std::string_view text, const std::string& label) {
  iconv_t converter = iconv_open("UTF-8", label.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::array<char, 1024> buffer;
  std::string input(text);  // iconv's input pointer is not const
  char* in = input.data();
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* into = buffer.data();
    std::size_t room = buffer.size();
    // When the buffer fills, iconv returns -1 with E2BIG after consuming what fit. That output is
    // appended and the loop continues with a fresh buffer. A return other than -1 means all the
    // input was consumed.
    const std::size_t done = iconv(converter, &in, &in_left, &into, &room);
    out.append(buffer.data(), buffer.size() - room);
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte the set does not define, or a sequence cut off at the end.
    out += kReplacement;
    ++in;
    --in_left;
  }
  iconv_close(converter);
  return out;
}

// The character a numeric reference names, as browsers read it.
std::uint32_t NumericReferenceCharacter(std::uint64_t number) {
  // Zero, values beyond Unicode and surrogates all read as U+FFFD.
  if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
  if (number >= 0x80 && number <= 0x9F) {
    // Old pages wrote their code page's bytes as numbers (&#150; for a dash).
    const std::string utf8 = Windows1252ToUtf8(std::string(1, static_cast<char>(number)));
    // Decodes the UTF-8 back into a code point with the same lead-byte mask as ValidSequenceAt.
    // Example: &#150; is byte 0x96, whose UTF-8 form is E2 80 93. This gives 2, then 0x80, then
    // 0x2013.
    std::uint32_t code = static_cast<unsigned char>(utf8[0]) & (0x7F >> utf8.size());
    for (std::size_t k = 1; k < utf8.size(); ++k) {
      code = code << 6 | (static_cast<unsigned char>(utf8[k]) & 0x3F);
    }
    return code;
  }
  return static_cast<std::uint32_t>(number);
}

// Reads the reference at text[at] (an "&"); returns the bytes it takes and
// appends its character, or 0 when it is no reference anybody knows.
std::size_t DecodeReferenceAt(std::string_view text, std::size_t at, std::string& out) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    int base = 10;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      base = 16;
      ++i;
    }
    const std::size_t digits_from = i;
    std::uint64_t number = 0;
    while (i < text.size()) {
      const int digit = base == 16 ? HexDigitValue(text[i])
                                   : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
      if (digit < 0) break;
      // Beyond U+10FFFF the value no longer matters; keep it from overflowing.
      number = std::min<std::uint64_t>(
          number * static_cast<unsigned>(base) + static_cast<unsigned>(digit), 0x110000);
      ++i;
    }
    // "&#" or "&#x" without digits is no reference, so the caller keeps the "&" as text.
    if (i == digits_from) return 0;
    // For numeric references the semicolon is optional and is consumed only when present.
    if (i < text.size() && text[i] == ';') ++i;
    AppendCodePoint(out, NumericReferenceCharacter(number));
    return i - at;
  }
  const std::size_t name_from = i;
  // A name is read for at most 32 letters and digits. A longer run stops there without a ';' and
  // is not a reference.
  while (i < text.size() && i - name_from < 32 &&
         ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') ||
          (text[i] >= '0' && text[i] <= '9'))) {
    ++i;
  }
  // Named references need their semicolon, so "&amp" without one stays literal.
  if (i == name_from || i >= text.size() || text[i] != ';') return 0;
  const std::string name(text.substr(name_from, i - name_from));
  if (name == "apos") {
    out += '\'';
  } else {
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    if (entity == nullptr) return 0;
    AppendCodePoint(out, entity->value);
  }
  // The count includes the ';'.
  return i + 1 - at;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    const std::size_t length = ValidSequenceAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Looks only at the first 2048 bytes and only at the first "charset" found there, in any case. If
// that one is not followed by '=', the result is empty even when a later one would be. Examples:
// <meta charset="UTF-8"> gives "UTF-8", and content="text/html; charset=windows-1252" gives
// "windows-1252". The name is cut at 40 characters.
std::string DeclaredCharset(std::string_view page) {
  const std::string_view head = page.substr(0, 2048);
  const std::size_t at = FindIgnoringAsciiCase(head, "charset");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 7;
  while (i < head.size() && IsHtmlSpace(head[i])) ++i;
  if (i >= head.size() || head[i] != '=') return {};
  ++i;
  while (i < head.size() && (IsHtmlSpace(head[i]) || head[i] == '"' || head[i] == '\'')) ++i;
  std::string name;
  while (i < head.size() && name.size() < 40 &&
         ((head[i] >= 'a' && head[i] <= 'z') || (head[i] >= 'A' && head[i] <= 'Z') ||
          (head[i] >= '0' && head[i] <= '9') || head[i] == '-' || head[i] == '_' ||
          head[i] == ':' || head[i] == '.')) {
    name += head[i++];
  }
  return name;
}

// Known UTF-8 labels are repaired and Windows-1252 labels are mapped. Any other non-empty label
// goes to iconv. An empty label, or one iconv does not know, falls to a guess: text that is valid
// UTF-8 is kept and anything else is read as Windows-1252.
std::string PageTextToUtf8(std::string_view text, std::string_view charset) {
  const std::string label = AsciiLower(charset);
  if (Among(label, kUtf8Labels)) return RepairedUtf8(text);
  if (Among(label, kWindows1252Labels)) return Windows1252ToUtf8(text);
  if (!label.empty()) {
    if (std::optional<std::string> converted = ConvertedByPlatform(text, label)) {
      return *converted;
    }
  }
  return IsValidUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

// Each "&" either decodes as a reference or is copied as itself, with the search resuming just
// after it. `from` marks the start of the text not yet copied. Example: "a&amp;b&c" becomes
// "a&b&c".
std::string DecodeHtmlReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
    out.append(text.substr(from, at - from));
    const std::size_t taken = DecodeReferenceAt(text, at, out);
    if (taken == 0) {
      out += '&';
      ++at;
    } else {
      at += taken;
    }
    from = at;
  }
  out.append(text.substr(from));
  return out;
}

// Decoding comes before collapsing, so a reference such as &#10; is collapsed like a written
// newline.
std::string TitleForDisplay(std::string_view page, std::string_view title) {
  const std::string decoded = DecodeHtmlReferences(PageTextToUtf8(title, DeclaredCharset(page)));
  std::string shown;
  shown.reserve(decoded.size());
  bool space = false;
  for (const char c : decoded) {
    if (IsHtmlSpace(c)) {
      // A space is marked pending only after something has been shown, and it is written only
      // before the next visible character. Leading and trailing space therefore vanish: "  A \n B
      // " becomes "A B".
      space = !shown.empty();
      continue;
    }
    if (space) shown += ' ';
    space = false;
    shown += c;
  }
  return shown;
}

}  // namespace quire
