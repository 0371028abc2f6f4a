#include "search/PageText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/Ascii.h"
#include "support/ByteMarks.h"
#include "support/Windows1252.h"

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

  // A page is mostly bytes that are neither: only the marked ones are
  // looked at.
  ByteMarks marks;
  for (std::size_t begin = scanned_; begin < limit;) {
    const std::size_t end = begin + std::min(limit - begin, kMarkSpan);
    const bool any = MarkEitherByte(page_, begin, end, '<', '>', marks);
    for (std::size_t word = 0; any && word * 64 < end - begin; ++word) {
      for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
        bracket(begin + word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
      }
    }
    begin = end;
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

PhraseTest::PhraseTest(std::string lower_phrase) : phrase_(std::move(lower_phrase)) {
  if (QuickLook::Takes(phrase_)) quick_.emplace(phrase_);
}

bool PhraseTest::Holds(std::string_view page, PageKind kind) {
  if (quick_) {
    const QuickLook::Answer answer = quick_->Look(page, kind);
    if (answer != QuickLook::Answer::kUnsure) return answer == QuickLook::Answer::kHolds;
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
