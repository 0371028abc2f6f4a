// A page's searchable text and the phrase test on it, worked out in pieces
// so that a run stops reading a page at its first hit.
//
// The searchable text of an HTML page is the page with every match of the
// tag expression removed (see SearchExpressions). TagStripper gives exactly
// that text without running the expression: a match is a "<", one or more
// bytes other than "<" and ">", and a ">"; since the bytes between can
// never be given back for a ">", the leftmost matches are found by looking
// only at the "<" and ">" bytes of the page, left to right. The tests
// (search/tests/PageTextTest.cpp, TagStripperTest, on random pages in
// every step size) and the search fuzzer hold it to the expression's result
// through PCRE2.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "search/QuickLook.h"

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

// Tests pages for one phrase, reusing its buffers from page to page.
//
// Most pages are settled by the quick look (search/QuickLook.h) without
// working out their text at all. Where the look is unsure, and for phrases
// it does not take, the text itself is worked out, in pieces, up to the
// first hit.
class PhraseTest {
 public:
  // `lower_phrase`: the phrase with its ASCII letters lower-cased; the
  // empty phrase is found nowhere.
  explicit PhraseTest(std::string lower_phrase);

  // Whether the page's searchable text (HTML without its tags, any other
  // text as it is), with its ASCII letters lower-cased, holds the phrase as
  // a contiguous run of bytes. Linear in the page's size.
  bool Holds(std::string_view page, PageKind kind);

  // The same answer, always worked out from the text itself, read in
  // steps of `step` bytes up to the first hit.
  bool HoldsInText(std::string_view page, PageKind kind, std::size_t step = kDefaultStep);

  static constexpr std::size_t kDefaultStep = 64 * 1024;

 private:
  std::string phrase_;
  std::string window_;              // the piece being searched, behind the tail of the last
  std::optional<QuickLook> quick_;  // when the look takes the phrase
};

}  // namespace quire
