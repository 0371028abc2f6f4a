#include "support/CaselessFind.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

constexpr bool IsLowerLetter(unsigned char byte) {
  return byte >= 'a' && byte <= 'z';
}

bool MatchesAt(const unsigned char* text, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (AsciiLowerByte(text[i]) != static_cast<unsigned char>(needle[i])) return false;
  }
  return true;
}

// The blocks compare the needle's first three bytes at once: a letter is
// compared with its 0x20 bit set (which lets through a few other bytes as
// well, never fewer), anything else exactly. Each candidate is then
// checked whole.
struct FirstBytes {
  explicit FirstBytes(std::string_view needle) {
    for (int i = 0; i < 3; ++i) {
      const auto byte = static_cast<unsigned char>(needle[static_cast<std::size_t>(i)]);
      value[i] = static_cast<char>(byte);
      fold[i] = IsLowerLetter(byte) ? 0x20 : 0;
    }
  }
  char value[3];
  char fold[3];
};

constexpr std::size_t kNone = std::string_view::npos;

#if defined(__x86_64__) && defined(__GNUC__)
#define QUIRE_HAS_FIND_BY_32 1
// From `at` while 32 + 2 bytes remain before `end`: the first match, or
// kNone with `at` at the first position not looked at.
__attribute__((target("avx2"))) std::size_t FindBy32(const unsigned char* text, std::size_t end,
                                                     std::string_view needle,
                                                     const FirstBytes& first, std::size_t& at) {
  __m256i value[3], fold[3];
  for (int i = 0; i < 3; ++i) {
    value[i] = _mm256_set1_epi8(first.value[i]);
    fold[i] = _mm256_set1_epi8(first.fold[i]);
  }
  for (; end - at >= 32 + 2; at += 32) {
    __m256i all = _mm256_set1_epi8(-1);
    for (int i = 0; i < 3; ++i) {
      const __m256i bytes = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(text + at + static_cast<std::size_t>(i)));
      all = _mm256_and_si256(all, _mm256_cmpeq_epi8(_mm256_or_si256(bytes, fold[i]), value[i]));
    }
    for (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(all)); mask != 0;
         mask &= mask - 1) {
      const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (end - candidate >= needle.size() && MatchesAt(text + candidate, needle)) return candidate;
    }
  }
  return kNone;
}
#endif

#if defined(__SSE2__)
std::size_t FindBy16(const unsigned char* text, std::size_t end, std::string_view needle,
                     const FirstBytes& first, std::size_t& at) {
  __m128i value[3], fold[3];
  for (int i = 0; i < 3; ++i) {
    value[i] = _mm_set1_epi8(first.value[i]);
    fold[i] = _mm_set1_epi8(first.fold[i]);
  }
  for (; end - at >= 16 + 2; at += 16) {
    __m128i all = _mm_set1_epi8(-1);
    for (int i = 0; i < 3; ++i) {
      const __m128i bytes = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(text + at + static_cast<std::size_t>(i)));
      all = _mm_and_si128(all, _mm_cmpeq_epi8(_mm_or_si128(bytes, fold[i]), value[i]));
    }
    for (auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(all)); mask != 0;
         mask &= mask - 1) {
      const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (end - candidate >= needle.size() && MatchesAt(text + candidate, needle)) return candidate;
    }
  }
  return kNone;
}
#endif

}  // namespace

std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view lower_needle,
                                  std::size_t from) {
  const std::size_t size = text.size();
  if (lower_needle.empty() || from > size || size - from < lower_needle.size()) return kNone;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = from;
  if (lower_needle.size() >= 3) {
    const FirstBytes first(lower_needle);
#if defined(QUIRE_HAS_FIND_BY_32)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2) {
      if (const std::size_t found = FindBy32(bytes, size, lower_needle, first, at);
          found != kNone) {
        return found;
      }
    }
#endif
#if defined(__SSE2__)
    if (const std::size_t found = FindBy16(bytes, size, lower_needle, first, at); found != kNone) {
      return found;
    }
#endif
  }
  for (; size - at >= lower_needle.size(); ++at) {
    if (MatchesAt(bytes + at, lower_needle)) return at;
  }
  return kNone;
}

}  // namespace quire
