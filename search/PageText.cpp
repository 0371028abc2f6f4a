#include "search/PageText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

constexpr bool IsBracket(unsigned char byte) {
  return byte == '<' || byte == '>';
}

// How common a byte is in a book's text, roughly (higher is commoner): the
// phrase test looks for the phrase's least common byte first.
int Commonness(unsigned char byte) {
  constexpr std::string_view kLetters = "etaoinsrhldcumfpgwybvkxjqz";  // commonest first
  byte = AsciiLowerByte(byte);
  if (byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t') return 100;
  if (const std::size_t at = kLetters.find(static_cast<char>(byte)); at != std::string_view::npos) {
    return 90 - 3 * static_cast<int>(at);
  }
  if (std::string_view(".,;:-'\"()/=&").find(static_cast<char>(byte)) != std::string_view::npos) {
    return 50;
  }
  if (byte >= '0' && byte <= '9') return 40;
  return byte < 0x80 ? 20 : 10;
}

// The longest phrase the quick look takes: its beginnings fit one word.
constexpr std::size_t kQuickPhraseLimit = 64;

}  // namespace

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
  const std::size_t limit = page_.size() - scanned_ <= step ? page_.size() : scanned_ + step;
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

void LowerAsciiInPlace(std::string& text, std::size_t from) {
  char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = std::min(from, size);
  // Eight bytes at a time: this runs over much of a book.
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word = AsciiLowerWord(word);
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < size; ++i) {
    bytes[i] = static_cast<char>(AsciiLowerByte(static_cast<unsigned char>(bytes[i])));
  }
}

PhraseTest::PhraseTest(std::string lower_phrase, ScanWidth width)
    : phrase_(std::move(lower_phrase)), width_(width) {
  quick_ = !phrase_.empty() && phrase_.size() <= kQuickPhraseLimit &&
           phrase_.find_first_of("<>") == std::string::npos;
  if (!quick_) return;
  for (std::size_t at = 0; at < phrase_.size(); ++at) {
    if (Commonness(static_cast<unsigned char>(phrase_[at])) <
        Commonness(static_cast<unsigned char>(phrase_[rare_at_]))) {
      rare_at_ = at;
    }
  }
  rare_lower_ = static_cast<unsigned char>(phrase_[rare_at_]);
  rare_upper_ = rare_lower_ >= 'a' && rare_lower_ <= 'z'
                    ? static_cast<unsigned char>(rare_lower_ - ('a' - 'A'))
                    : rare_lower_;
  for (std::size_t size = 1; size < phrase_.size(); ++size) {
    const auto last = static_cast<unsigned char>(phrase_[size - 1]);
    beginnings_ending_in_[last] |= std::uint64_t{1} << (size - 1);
    // The same set by nibbles, for the 32-byte scan: a byte may end a
    // beginning when the buckets of its two nibbles share a bit. Bytes
    // with the same high nibble share a bucket, so the test lets a few
    // other bytes through, never fewer.
    for (const unsigned char byte :
         {last,
          static_cast<unsigned char>(last >= 'a' && last <= 'z' ? last - ('a' - 'A') : last)}) {
      const auto bucket = static_cast<std::uint8_t>(1u << ((byte >> 4) & 7));
      low_nibble_buckets_[byte & 0x0F] |= bucket;
      high_nibble_buckets_[byte >> 4] |= bucket;
    }
  }
}

// One look at one page for a phrase (see PhraseTest).
class PageLook {
 public:
  using Look = PhraseTest::Look;

  PageLook(const PhraseTest& test, std::string_view page, PageKind kind)
      : test_(test),
        data_(reinterpret_cast<const unsigned char*>(page.data())),
        size_(page.size()),
        phrase_(reinterpret_cast<const unsigned char*>(test.phrase_.data())),
        phrase_size_(test.phrase_.size()),
        html_(kind == PageKind::kHtml),
        budget_(page.size() + 4096) {}

  Look Run();

  // The phrase's rarest byte at `at`: is the phrase there, outside a tag?
  Look PhraseAt(std::size_t at) {
    if (at < test_.rare_at_ || size_ - (at - test_.rare_at_) < phrase_size_) return Look::kLacks;
    const std::size_t start = at - test_.rare_at_;
    Spend(phrase_size_);
    for (std::size_t i = 0; i < phrase_size_; ++i) {
      if (AsciiLowerByte(data_[start + i]) != phrase_[i]) return OutOfBudget();
    }
    if (!html_ || !InTag(start)) return Look::kHolds;
    return OutOfBudget();
  }

  // A "<" at `at`: is the phrase there, begun right before it and going on
  // after the tag (and any tags that follow)?
  Look AcrossTag(std::size_t at) {
    if (at == 0) return Look::kLacks;
    std::uint64_t sizes = test_.beginnings_ending_in_[AsciiLowerByte(data_[at - 1])];
    while (sizes != 0) {
      const std::size_t beginning = static_cast<std::size_t>(__builtin_ctzll(sizes)) + 1;
      sizes &= sizes - 1;
      if (beginning > at) break;
      Spend(beginning);
      std::size_t i = 0;
      while (i + 1 < beginning && AsciiLowerByte(data_[at - beginning + i]) == phrase_[i]) ++i;
      if (i + 1 == beginning && RestFollows(at, beginning)) return Look::kHolds;
      if (budget_ == 0) return Look::kUnsure;
    }
    return Look::kLacks;
  }

  // Sixteen or thirty-two bytes at a time from `at` while a whole block
  // remains; return the answer, or kLacks with `at` at the first byte not
  // looked at.
  Look ScanBy16(std::size_t& at);
  Look ScanBy32(std::size_t& at);

 private:
  // Comparing bytes at candidate places is the only work that is not one
  // pass over the page; past a page's worth of it, the text itself is
  // cheaper to work out.
  void Spend(std::size_t work) { budget_ -= std::min(budget_, work); }
  Look OutOfBudget() const { return budget_ == 0 ? Look::kUnsure : Look::kLacks; }

  // Whether the phrase at `start` (it holds no bracket) lies in a tag: the
  // brackets around it are a "<" and a ">". The brackets around the last
  // place asked about are kept, so that no stretch is walked twice.
  bool InTag(std::size_t start) {
    if (start >= known_from_ && start + phrase_size_ <= known_to_) return known_in_tag_;
    std::size_t before = start;
    while (before > 0 && !IsBracket(data_[before - 1])) --before;
    std::size_t after = start + phrase_size_;
    while (after < size_ && !IsBracket(data_[after])) ++after;
    Spend(start - before + after - start - phrase_size_);
    known_from_ = before;
    known_to_ = after;
    known_in_tag_ = before > 0 && data_[before - 1] == '<' && after < size_ && data_[after] == '>';
    return known_in_tag_;
  }

  // Whether the rest of the phrase, from `matched` on, follows the removed
  // tag at `at` in the text: tags are skipped, anything else is compared.
  // Bytes before a "<" or after a tag's ">" lie outside any tag, and the
  // phrase holds no bracket, so a bracket that does not open a tag ends it.
  bool RestFollows(std::size_t at, std::size_t matched) {
    while (matched < phrase_size_) {
      if (at == size_ || budget_ == 0) return false;
      Spend(1);
      if (data_[at] == '<') {
        std::size_t end = at + 1;
        while (end < size_ && !IsBracket(data_[end])) ++end;
        Spend(end - at);
        if (end == size_ || data_[end] != '>' || end == at + 1) return false;
        at = end + 1;
        continue;
      }
      if (AsciiLowerByte(data_[at]) != phrase_[matched]) return false;
      ++at;
      ++matched;
    }
    return true;
  }

  const PhraseTest& test_;
  const unsigned char* data_;
  std::size_t size_;
  const unsigned char* phrase_;
  std::size_t phrase_size_;
  bool html_;
  std::size_t budget_;
  std::size_t known_from_ = 1;  // nothing known yet
  std::size_t known_to_ = 0;
  bool known_in_tag_ = false;
};

#if defined(__SSE2__)
PageLook::Look PageLook::ScanBy16(std::size_t& position) {
  PageLook& look = *this;
  // Kept in registers: the calls below are rare.
  std::size_t at = position;
  const bool html = html_;
  const PhraseTest& test = test_;
  const unsigned char* const data = data_;
  const std::size_t size = size_;
  const __m128i rare_lower = _mm_set1_epi8(static_cast<char>(test.rare_lower_));
  const __m128i rare_upper = _mm_set1_epi8(static_cast<char>(test.rare_upper_));
  const __m128i less = _mm_set1_epi8('<');
  for (; size - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    auto rare = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, rare_lower), _mm_cmpeq_epi8(block, rare_upper))));
    for (; rare != 0; rare &= rare - 1) {
      const PageLook::Look found =
          look.PhraseAt(at + static_cast<std::size_t>(__builtin_ctz(rare)));
      if (found != PageLook::Look::kLacks) {
        position = at;
        return found;
      }
    }
    if (!html) continue;
    auto opening = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, less)));
    for (; opening != 0; opening &= opening - 1) {
      const PageLook::Look found =
          look.AcrossTag(at + static_cast<std::size_t>(__builtin_ctz(opening)));
      if (found != PageLook::Look::kLacks) {
        position = at;
        return found;
      }
    }
  }
  position = at;
  return PageLook::Look::kLacks;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define QUIRE_HAS_SCAN_BY_32 1
// Thirty-two bytes at a time where the processor can; besides, a "<" is
// looked at only when the byte before it may end a beginning of the
// phrase (the nibble-bucket test, one byte shuffle per nibble). Starts at
// a position of at least 1, since it reads the byte before each block.
__attribute__((target("avx2"))) PageLook::Look PageLook::ScanBy32(std::size_t& position) {
  PageLook& look = *this;
  // Kept in registers: the calls below are rare.
  std::size_t at = position;
  const bool html = html_;
  const PhraseTest& test = test_;
  const unsigned char* const data = data_;
  const std::size_t size = size_;
  const __m256i rare_lower = _mm256_set1_epi8(static_cast<char>(test.rare_lower_));
  const __m256i rare_upper = _mm256_set1_epi8(static_cast<char>(test.rare_upper_));
  const __m256i less = _mm256_set1_epi8('<');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const __m128i low_table =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(test.low_nibble_buckets_.data()));
  const __m128i high_table =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(test.high_nibble_buckets_.data()));
  const __m256i low_buckets = _mm256_broadcastsi128_si256(low_table);
  const __m256i high_buckets = _mm256_broadcastsi128_si256(high_table);
  for (; size - at >= 32; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    auto rare = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpeq_epi8(block, rare_lower), _mm256_cmpeq_epi8(block, rare_upper))));
    for (; rare != 0; rare &= rare - 1) {
      const PageLook::Look found =
          look.PhraseAt(at + static_cast<std::size_t>(__builtin_ctz(rare)));
      if (found != PageLook::Look::kLacks) {
        position = at;
        return found;
      }
    }
    if (!html) continue;
    auto opening = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, less)));
    if (opening == 0) continue;
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at - 1));
    const __m256i buckets = _mm256_and_si256(
        _mm256_shuffle_epi8(low_buckets, _mm256_and_si256(before, nibble)),
        _mm256_shuffle_epi8(high_buckets, _mm256_and_si256(_mm256_srli_epi16(before, 4), nibble)));
    opening &= ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(buckets, zero)));
    for (; opening != 0; opening &= opening - 1) {
      const PageLook::Look found =
          look.AcrossTag(at + static_cast<std::size_t>(__builtin_ctz(opening)));
      if (found != PageLook::Look::kLacks) {
        position = at;
        return found;
      }
    }
  }
  position = at;
  return PageLook::Look::kLacks;
}
#endif

PageLook::Look PageLook::Run() {
  std::size_t at = 0;
  const auto by_byte = [&](std::size_t end) {
    for (; at < end; ++at) {
      if (data_[at] == test_.rare_lower_ || data_[at] == test_.rare_upper_) {
        const Look found = PhraseAt(at);
        if (found != Look::kLacks) return found;
      }
      if (html_ && data_[at] == '<') {
        const Look found = AcrossTag(at);
        if (found != Look::kLacks) return found;
      }
    }
    return Look::kLacks;
  };
#if defined(QUIRE_HAS_SCAN_BY_32)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2 && test_.width_ == ScanWidth::kWidest) {
    if (const Look found = by_byte(std::min<std::size_t>(size_, 1)); found != Look::kLacks) {
      return found;
    }
    if (const Look found = ScanBy32(at); found != Look::kLacks) return found;
  }
#endif
#if defined(__SSE2__)
  if (const Look found = ScanBy16(at); found != Look::kLacks) return found;
#endif
  return by_byte(size_);
}

bool PhraseTest::Holds(std::string_view page, PageKind kind) {
  if (quick_) {
    const Look look = PageLook(*this, page, kind).Run();
    if (look != Look::kUnsure) return look == Look::kHolds;
  }
  return HoldsInText(page, kind);
}

bool PhraseTest::HoldsInText(std::string_view page, PageKind kind, std::size_t step) {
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
