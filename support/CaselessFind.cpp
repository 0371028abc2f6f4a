#include "support/CaselessFind.h"

#include <algorithm>

#include "support/Ascii.h"
#include "support/ByteMarks.h"

namespace quire {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool MatchesAt(const unsigned char* text, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (AsciiLowerByte(text[i]) != static_cast<unsigned char>(needle[i])) return false;
  }
  return true;
}

// The needle's first three bytes, a letter compared with its 0x20 bit set.
ThreeBytes FirstThree(std::string_view needle) {
  ThreeBytes first;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto byte = static_cast<unsigned char>(needle[i]);
    first.value[i] = byte;
    first.fold[i] = IsAsciiLower(byte) ? 0x20 : 0;
  }
  return first;
}

}  // namespace

std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view lower_needle,
                                  std::size_t from) {
  const std::size_t size = text.size();
  if (lower_needle.empty() || from > size || size - from < lower_needle.size()) return kNone;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (lower_needle.size() < 3) {
    for (std::size_t at = from; size - at >= lower_needle.size(); ++at) {
      if (MatchesAt(bytes + at, lower_needle)) return at;
    }
    return kNone;
  }
  const ThreeBytes first = FirstThree(lower_needle);
  const std::size_t last_start = size - lower_needle.size();
  ByteMarks marks;
  // Callers look for one place after another (every "</title" of a page),
  // so the stretch marked starts small and grows while it finds nothing.
  std::size_t span = 256;
  for (std::size_t begin = from; begin <= last_start; span = std::min(2 * span, kMarkSpan)) {
    const std::size_t end = std::min(last_start + 1 - begin, span) + begin;
    const bool any = MarkThreeBytes(text, begin, end, first, marks);
    for (std::size_t word = 0; any && word * 64 < end - begin; ++word) {
      for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
        const std::size_t at = begin + word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (MatchesAt(bytes + at, lower_needle)) return at;
      }
    }
    begin = end;
  }
  return kNone;
}

}  // namespace quire
