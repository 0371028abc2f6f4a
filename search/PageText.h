// A page's searchable text and the phrase test on it, worked out in pieces
// so that a run stops reading a page at its first hit.
//
// The searchable text of an HTML page is the page with every match of the
// tag expression removed (see SearchExpressions). TagStripper gives exactly
// that text without running the expression: a match is a "<", one or more
// bytes other than "<" and ">", and a ">"; since the bytes between can
// never be given back for a ">", the leftmost matches are found by looking
// only at the "<" and ">" bytes of the page, left to right. The tests and
// the fuzzer hold it to the expression's result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

// Reads one page front to back and hands out its text without tags in
// pieces. The page must outlive the stripper.
class TagStripper {
 public:
  explicit TagStripper(std::string_view page) : page_(page) {}

  // Reads at least `step` more bytes of the page (all that remain when
  // fewer do) and appends the text they settle to `text`: text that may
  // still turn out to belong to a tag (after a "<" not yet closed) waits
  // for a later call. Returns false, appending nothing, once the whole page
  // has been handed out. `step` must not be 0.
  bool AppendNext(std::size_t step, std::string& text);

  // The whole page's text at once.
  static void AppendAll(std::string_view page, std::string& text);

 private:
  void Scan(std::size_t limit, std::string& text);
  void Settle(std::size_t from, std::size_t to, std::string& text);

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::string_view page_;
  std::size_t scanned_ = 0;    // bytes looked at so far
  std::size_t text_from_ = 0;  // first byte not yet handed out or dropped
  std::size_t open_ = kNone;   // the "<" that may still start a tag
  bool finished_ = false;
};

// Lower-cases the ASCII letters of text[from, end) in place; every other
// byte stays as it is.
void LowerAsciiInPlace(std::string& text, std::size_t from = 0);

enum class PageKind { kHtml, kOtherText };

// How many bytes the phrase test reads at a time: the widest the processor
// has, or sixteen (tests use it to check the narrower way on any machine).
enum class ScanWidth { kWidest, kSixteen };

// Tests pages for one phrase, reusing its buffers from page to page.
//
// Most pages are settled without working out their text at all. A hit in
// the text lies either wholly between two tags (then the page holds the
// phrase as it stands, outside any tag) or runs across removed tags (then
// a beginning of the phrase ends right before a tag's "<", and the rest of
// the phrase follows that tag and any tags after it). The page is read
// once, 32 or 16 bytes at a time, for both kinds of place: where the
// phrase's least common byte puts the whole phrase in the page, and where
// a "<" follows a beginning of the phrase; each place is then checked
// exactly on the spot. Where those checks would cost more than a pass over
// the page, and for phrases with "<" or ">" in them or over 64 bytes, the
// text itself is worked out, in pieces, up to the first hit.
class PhraseTest {
 public:
  // `lower_phrase`: the phrase with its ASCII letters lower-cased; the
  // empty phrase is found nowhere.
  explicit PhraseTest(std::string lower_phrase, ScanWidth width = ScanWidth::kWidest);

  // Whether the page's searchable text (HTML without its tags, any other
  // text as it is), with its ASCII letters lower-cased, holds the phrase as
  // a contiguous run of bytes. Linear in the page's size.
  bool Holds(std::string_view page, PageKind kind);

  // The same answer, always worked out from the text itself, read in
  // steps of `step` bytes up to the first hit.
  bool HoldsInText(std::string_view page, PageKind kind, std::size_t step = kDefaultStep);

  static constexpr std::size_t kDefaultStep = 64 * 1024;

 private:
  enum class Look { kHolds, kLacks, kUnsure };
  friend class PageLook;

  std::string phrase_;
  ScanWidth width_;
  std::string window_;  // the piece being searched, behind the tail of the last
  bool quick_ = false;  // whether LookAtPage can answer for this phrase
  std::size_t rare_at_ = 0;
  unsigned char rare_lower_ = 0;
  unsigned char rare_upper_ = 0;
  // For each byte (lower-cased): bit k - 1 is set when the phrase's
  // beginning of k bytes (0 < k < phrase size) ends in that byte.
  std::array<std::uint64_t, 256> beginnings_ending_in_{};
  // The same bytes (in both letter cases) as buckets by nibble.
  std::array<std::uint8_t, 16> low_nibble_buckets_{};
  std::array<std::uint8_t, 16> high_nibble_buckets_{};
};

}  // namespace quire
