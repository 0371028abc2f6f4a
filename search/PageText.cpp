#include "search/PageText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quire {

void TagStripper::Settle(std::size_t from, std::size_t to, std::string& text) {
  if (to > from) text.append(page_.data() + from, to - from);
}

void TagStripper::Scan(std::size_t limit, std::string& text) {
  const char* const data = page_.data();
  // Only the brackets matter: a "<" may open a tag (a later "<" takes its
  // place, as the earlier one can no longer be closed); a ">" closes the
  // open one when at least one byte lies between them, and is text
  // otherwise.
  const auto bracket = [&](std::size_t at) {
    if (data[at] == '<') {
      open_ = at;
      return;
    }
    if (open_ == kNone) return;
    if (at > open_ + 1) {
      Settle(text_from_, open_, text);
      text_from_ = at + 1;
    }
    open_ = kNone;
  };

  std::size_t at = scanned_;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a page is mostly bytes that are neither.
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  for (; limit - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, less), _mm_cmpeq_epi8(block, greater))));
    while (mask != 0) {
      bracket(at + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; at < limit; ++at) {
    if (data[at] == '<' || data[at] == '>') bracket(at);
  }
  scanned_ = limit;
}

bool TagStripper::AppendNext(std::size_t step, std::string& text) {
  if (finished_) return false;
  step = std::max<std::size_t>(step, 1);
  const std::size_t limit =
      page_.size() - scanned_ <= step ? page_.size() : scanned_ + step;
  Scan(limit, text);
  if (scanned_ == page_.size()) {
    // A "<" still open at the end closes nothing: it is text.
    Settle(text_from_, page_.size(), text);
    text_from_ = page_.size();
    finished_ = true;
    return true;
  }
  const std::size_t settled = open_ == kNone ? scanned_ : open_;
  Settle(text_from_, settled, text);
  text_from_ = settled;
  return true;
}

void TagStripper::AppendAll(std::string_view page, std::string& text) {
  TagStripper stripper(page);
  while (stripper.AppendNext(page.size(), text)) {
  }
}

// Eight bytes at a time (this runs over most bytes of a book): a byte gets
// 0x20 added exactly when it is in "A".."Z".
void LowerAsciiInPlace(std::string& text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = std::min(from, size);
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;  // high bit: >= 'A'
    const std::uint64_t above_z = low7 + (0x7F - 'Z') * kOnes;     // high bit: > 'Z'
    const std::uint64_t upper = ~word & (at_least_a ^ above_z) & kHigh;
    word |= upper >> 2;
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < size; ++i) {
    if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + ('a' - 'A'));
  }
}

bool PhraseTest::Holds(std::string_view page, PageKind kind, std::size_t step) {
  // The text is never longer than the page.
  if (phrase_.empty() || phrase_.size() > page.size()) return false;
  step = std::max<std::size_t>(step, 1);
  // A hit that straddles two pieces starts in the last phrase-size - 1
  // bytes of the earlier one: those stay in the window.
  const std::size_t tail = phrase_.size() - 1;
  window_.clear();
  TagStripper stripper(page);
  std::size_t copied = 0;
  for (;;) {
    if (window_.size() > tail) window_.erase(0, window_.size() - tail);
    const std::size_t fresh = window_.size();
    if (kind == PageKind::kHtml) {
      if (!stripper.AppendNext(step, window_)) return false;
    } else {
      if (copied == page.size()) return false;
      const std::size_t count = std::min(step, page.size() - copied);
      window_.append(page.data() + copied, count);
      copied += count;
    }
    LowerAsciiInPlace(window_, fresh);
    if (window_.size() == fresh || window_.size() < phrase_.size()) continue;
    // glibc's memmem is linear in the window's size whatever the phrase.
    if (memmem(window_.data(), window_.size(), phrase_.data(), phrase_.size()) != nullptr) {
      return true;
    }
  }
}

}  // namespace quire
