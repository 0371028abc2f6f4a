#include "navigation/BookUrls.h"

#include <cstdint>
#include <optional>

#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// The byte an escape at `at` names, when `url` holds "%XY" there.
std::optional<unsigned char> EscapedByteAt(std::string_view url, std::size_t at) {
  const int value = PercentEscapeValue(url, at);
  if (value < 0) return std::nullopt;
  return static_cast<unsigned char>(value);
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// cannot start one.
std::size_t Utf8SequenceLength(unsigned char lead) {
  // Lead bytes 0xC0, 0xC1 and those above 0xF4 never start a valid sequence, so they count as
  // plain text.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void AppendEscape(std::string& out, unsigned char byte) {
  out += '%';
  AppendHexByte(out, byte);
}

}  // namespace

std::string EngineUrlToBookUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  std::size_t at = 0;
  while (at < url.size()) {
    const std::optional<unsigned char> lead = EscapedByteAt(url, at);
    // An escape of an ASCII byte or of a continuation byte gives length 0, so only its '%' is
    // copied here and the hex digits follow as plain characters.
    const std::size_t length = lead ? Utf8SequenceLength(*lead) : 0;
    if (length == 0) {
      out += url[at];
      ++at;
      continue;
    }
    // Gather the whole escaped sequence; it converts only when complete.
    std::string sequence(1, static_cast<char>(*lead));
    std::size_t next = at + 3;
    while (sequence.size() < length) {
      const std::optional<unsigned char> byte = EscapedByteAt(url, next);
      // A missing or non-continuation escape ends the gathering; `next` then stops before it, so
      // the next round looks at it again as a possible lead.
      if (!byte || (*byte & 0xC0) != 0x80) break;
      sequence += static_cast<char>(*byte);
      next += 3;
    }
    const std::optional<std::string> converted =
        sequence.size() == length ? Utf8ToWindows1252(sequence) : std::nullopt;
    // Example: "%C3%A9" gathers C3 A9, which converts to the single byte 0xE9 and is written
    // "%E9". Any other result copies the gathered escapes as written.
    if (converted && converted->size() == 1) {
      AppendEscape(out, static_cast<unsigned char>((*converted)[0]));
    } else {
      out.append(url.substr(at, next - at));
    }
    at = next;
  }
  return out;
}

std::string BookUrlToEngineUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t at = 0; at < url.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(url[at]);
    if (byte < 0x80) {
      out += url[at];
      continue;
    }
    // Each high byte converts alone, so 0xE9 becomes "%C3%A9". A '%' is below 0x80 and stays,
    // which keeps existing escapes.
    for (const char utf8 : Windows1252ToUtf8(url.substr(at, 1))) {
      AppendEscape(out, static_cast<unsigned char>(utf8));
    }
  }
  return out;
}

std::string FileUrlOfPath(std::string_view path) {
  std::string url = "file://";
  for (const char c : Windows1252ToUtf8(path)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      url += c;
    } else {
      AppendEscape(url, byte);
    }
  }
  return url;
}

}  // namespace quire
