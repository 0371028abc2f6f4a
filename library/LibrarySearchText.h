// The text the library's search works with for one page: the searchable
// text its index holds (exactly what the book's own search compares the
// phrase with) and the snippet a hit shows around its match.
//
// No state; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/QuickLook.h"

namespace quire {

// Appends the page's searchable text as the book's search compares it: an
// HTML page without its tags, any other text as it is, ASCII letters
// lower-cased, every other byte unchanged.
void AppendSearchableText(std::string_view page, PageKind kind, std::string& text);

struct PageSnippet {
  std::string text;  // UTF-8, plain text, white space collapsed
  std::size_t match_begin = 0;
  std::size_t match_length = 0;  // 0 when the page does not hold the phrase
};

// A few words of the page's text on either side of the first place its
// searchable text holds `lower_phrase` (ASCII letters lower-cased, as the
// search matches): the text in the page's character set, character
// references decoded for HTML, runs of white space and control characters
// made one space. When the page does not hold the phrase, its first words.
PageSnippet SnippetAround(std::string_view page, PageKind kind, std::string_view lower_phrase);

}  // namespace quire
