#include "support/TabFields.h"

namespace quire {
namespace {

// Each escaped character and the letter that follows the backslash for it,
// listed once for both directions.
struct Escape {
  char raw;
  char letter;
};
constexpr Escape kEscapes[] = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}};

}  // namespace

std::string EscapeTabField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    char letter = 0;
    for (const Escape& escape : kEscapes) {
      if (escape.raw == c) letter = escape.letter;
    }
    if (letter != 0) out += '\\';
    out += letter != 0 ? letter : c;
  }
  return out;
}

bool UnescapeTabField(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    bool known = false;
    for (const Escape& escape : kEscapes) {
      if (escape.letter == text[i]) out += escape.raw, known = true;
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace quire
