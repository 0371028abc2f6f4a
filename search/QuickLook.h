// The search's fast path: settling whether a page's searchable text holds a
// phrase without working out the text.
//
// Contract: for a phrase it takes (Takes), Look answers kHolds exactly when
// PhraseTest::HoldsInText would answer true and kLacks exactly when it would
// answer false, that is, exactly as searching the page with every match of
// the tag expression (SearchExpressions) removed and its ASCII letters
// lower-cased; or kUnsure, when settling the page would cost more than a
// pass over it, and then PhraseTest works the text out. It never answers
// wrongly, on any vector width.
//
// Held to it by search/tests/PageTextTest.cpp (PhraseTestTest: a table of
// the shapes that matter and 2,000 random pages against the tag expression
// through PCRE2, on every vector width the build has), by the search
// fuzzer (search/tests/SearchFuzzer.cpp: the look on every width against
// the text itself), and support/tests/ByteMarksTest.cpp for the marks it
// reads.
//
// How: a hit in the text lies either wholly between two tags (then the page
// holds the phrase as it stands, outside any tag) or runs across removed
// tags (then a beginning of the phrase ends right before a tag's "<", and
// the rest of the phrase follows that tag and any tags after it). The page
// is marked a stretch at a time (support/ByteMarks.h) for both kinds of
// place: where the phrase's least common byte puts the whole phrase in the
// page, and where a "<" follows a byte that may end a beginning of the
// phrase; each place is then checked exactly on the spot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/ByteMarks.h"

namespace quire {

// How a page's searchable text is made: an HTML page without its tags, any
// other text as it is.
enum class PageKind { kHtml, kOtherText };

class QuickLook {
 public:
  enum class Answer { kHolds, kLacks, kUnsure };

  // Whether the look takes a phrase (given with its ASCII letters
  // lower-cased): not empty, at most 64 bytes, and without "<" or ">".
  static bool Takes(std::string_view lower_phrase);

  // Requires Takes(lower_phrase).
  explicit QuickLook(std::string lower_phrase);

  // Reads the page once; linear in its size. Thread-safe for concurrent
  // calls on one look.
  Answer Look(std::string_view page, PageKind kind) const;

 private:
  friend class PageLook;

  std::string phrase_;
  std::size_t rare_at_ = 0;
  unsigned char rare_lower_ = 0;
  unsigned char rare_upper_ = 0;
  // For each byte (lower-cased): bit k - 1 is set when the phrase's
  // beginning of k bytes (0 < k < phrase size) ends in that byte.
  std::array<std::uint64_t, 256> beginnings_ending_in_{};
  // The same bytes, in both letter cases, for the marks.
  NibbleSet beginning_ends_;
};

}  // namespace quire
