// The two regular expressions a search applies to an HTML page: the title
// expression, whose group 1 is the page's display text, and the tag
// expression, whose matches are removed to leave the page's searchable text.
// Both are compiled case-insensitive with dot-matches-line-breaks, greedy,
// and run through PCRE2's JIT when the platform has one.
//
// One object serves one search run: it is made when the run starts, reused
// for every page (its match data, JIT stack and match context are allocated
// once), and released when the run ends. Not thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/Status.h"

namespace quire {

// As the reader has always written them. "\<", "\>" and "\/" are the plain
// characters, not word boundaries.
inline constexpr std::string_view kTitleExpression = R"(\<title.*\>([^\<\>]+)\<\/title.*\>)";
inline constexpr std::string_view kTagExpression = R"(\<[^\<\>]+\>)";

class SearchExpressions {
 public:
  // Compiles both expressions. Fails only when PCRE2 cannot (out of memory).
  static Result<std::unique_ptr<SearchExpressions>> Create();
  ~SearchExpressions();
  SearchExpressions(const SearchExpressions&) = delete;
  SearchExpressions& operator=(const SearchExpressions&) = delete;

  // Group 1 of the title expression's first match in `page`, unchanged (not
  // trimmed, line breaks and entities kept); nothing when it does not match.
  // The view points into `page`. Time is linear in the page's size, and
  // small for an ordinary page: the match is tried only at the first
  // "<title" (any letter case), since the expression's leading ".*" makes
  // any later start fail when that one does; and it is tried on the page cut
  // after TitleMatchEnd, since no match can use anything after that point.
  // Fails only when PCRE2 reports an error other than "no match".
  Result<std::optional<std::string_view>> FindTitle(std::string_view page);

  // Appends to `text` the page with every match of the tag expression
  // removed, left to right and without overlap; nothing is put in a removed
  // tag's place. Linear in the page's size. On failure `text` holds what
  // was appended before the error.
  Status AppendWithoutTags(std::string_view page, std::string& text);

  // True when the expressions run through the JIT (for the benchmark's
  // record; results are the same either way).
  bool UsesJit() const;

 private:
  struct Compiled;
  explicit SearchExpressions(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

// The position of the first "<title" in `page`, letter case ignored (ASCII
// letters only); npos when there is none.
std::size_t FindTitleTagStart(std::string_view page);

// Where a match of the title expression must end at the latest: just after
// the first ">" that follows the name of the last "</title" (ASCII letter
// case ignored) that has a ">" anywhere after its name. A match's end tag is
// one of those end tags, and its final ".*>" can stop at that ">"; the
// greedy ".*" before the group prefers the latest end tag, which lies before
// the cut. npos when the page has no such end tag (so no title).
std::size_t TitleMatchEnd(std::string_view page);

}  // namespace quire
