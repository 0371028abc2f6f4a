#include "search/QuickLook.h"

#include <algorithm>

#include "support/Ascii.h"

namespace quire {
namespace {

constexpr bool IsBracket(unsigned char byte) {
  return byte == '<' || byte == '>';
}

// How common a byte is in a book's text, roughly (higher is commoner): the
// look goes by the phrase's least common byte.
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

// The longest phrase the look takes: its beginnings fit one word.
constexpr std::size_t kPhraseLimit = 64;

}  // namespace

bool QuickLook::Takes(std::string_view lower_phrase) {
  return !lower_phrase.empty() && lower_phrase.size() <= kPhraseLimit &&
         lower_phrase.find_first_of("<>") == std::string_view::npos;
}

QuickLook::QuickLook(std::string lower_phrase) : phrase_(std::move(lower_phrase)) {
  for (std::size_t at = 0; at < phrase_.size(); ++at) {
    if (Commonness(static_cast<unsigned char>(phrase_[at])) <
        Commonness(static_cast<unsigned char>(phrase_[rare_at_]))) {
      rare_at_ = at;
    }
  }
  rare_lower_ = static_cast<unsigned char>(phrase_[rare_at_]);
  rare_upper_ = AsciiUpperByte(rare_lower_);
  for (std::size_t size = 1; size < phrase_.size(); ++size) {
    const auto last = static_cast<unsigned char>(phrase_[size - 1]);
    beginnings_ending_in_[last] |= std::uint64_t{1} << (size - 1);
    beginning_ends_.Add(last);
    beginning_ends_.Add(AsciiUpperByte(last));
  }
}

// One look at one page for a phrase (see QuickLook).
class PageLook {
 public:
  using Answer = QuickLook::Answer;

  PageLook(const QuickLook& look, std::string_view page, PageKind kind)
      : look_(look),
        page_(page),
        data_(reinterpret_cast<const unsigned char*>(page.data())),
        size_(page.size()),
        phrase_(reinterpret_cast<const unsigned char*>(look.phrase_.data())),
        phrase_size_(look.phrase_.size()),
        html_(kind == PageKind::kHtml),
        budget_(page.size() + 4096) {}

  Answer Run();

 private:
  // The phrase's rarest byte at `at`: is the phrase there, outside a tag?
  Answer PhraseAt(std::size_t at) {
    if (at < look_.rare_at_ || size_ - (at - look_.rare_at_) < phrase_size_) return Answer::kLacks;
    const std::size_t start = at - look_.rare_at_;
    Spend(phrase_size_);
    for (std::size_t i = 0; i < phrase_size_; ++i) {
      if (AsciiLowerByte(data_[start + i]) != phrase_[i]) return OutOfBudget();
    }
    if (!html_ || !InTag(start)) return Answer::kHolds;
    return OutOfBudget();
  }

  // A "<" at `at`: is the phrase there, begun right before it and going on
  // after the tag (and any tags that follow)?
  Answer AcrossTag(std::size_t at) {
    if (at == 0) return Answer::kLacks;
    std::uint64_t sizes = look_.beginnings_ending_in_[AsciiLowerByte(data_[at - 1])];
    while (sizes != 0) {
      const std::size_t beginning = static_cast<std::size_t>(__builtin_ctzll(sizes)) + 1;
      sizes &= sizes - 1;
      if (beginning > at) break;
      Spend(beginning);
      std::size_t i = 0;
      while (i + 1 < beginning && AsciiLowerByte(data_[at - beginning + i]) == phrase_[i]) ++i;
      if (i + 1 == beginning && RestFollows(at, beginning)) return Answer::kHolds;
      if (budget_ == 0) return Answer::kUnsure;
    }
    return Answer::kLacks;
  }

  // Comparing bytes at candidate places is the only work that is not one
  // pass over the page; past a page's worth of it, the text itself is
  // cheaper to work out.
  void Spend(std::size_t work) { budget_ -= std::min(budget_, work); }
  Answer OutOfBudget() const { return budget_ == 0 ? Answer::kUnsure : Answer::kLacks; }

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

  const QuickLook& look_;
  std::string_view page_;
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

PageLook::Answer PageLook::Run() {
  ByteMarks rare, opening;
  for (std::size_t begin = 0; begin < size_;) {
    const std::size_t end = begin + std::min(size_ - begin, kMarkSpan);
    const bool any_rare =
        MarkEitherByte(page_, begin, end, look_.rare_lower_, look_.rare_upper_, rare);
    const bool any_opening =
        html_ && MarkByteAfterSet(page_, begin, end, '<', look_.beginning_ends_, opening);
    for (std::size_t word = 0; (any_rare || any_opening) && word * 64 < end - begin; ++word) {
      const std::size_t base = begin + word * 64;
      for (std::uint64_t bits = rare[word]; bits != 0; bits &= bits - 1) {
        const Answer found = PhraseAt(base + static_cast<std::size_t>(__builtin_ctzll(bits)));
        if (found != Answer::kLacks) return found;
      }
      if (!any_opening) continue;
      for (std::uint64_t bits = opening[word]; bits != 0; bits &= bits - 1) {
        const Answer found = AcrossTag(base + static_cast<std::size_t>(__builtin_ctzll(bits)));
        if (found != Answer::kLacks) return found;
      }
    }
    begin = end;
  }
  return Answer::kLacks;
}

QuickLook::Answer QuickLook::Look(std::string_view page, PageKind kind) const {
  return PageLook(*this, page, kind).Run();
}

}  // namespace quire
