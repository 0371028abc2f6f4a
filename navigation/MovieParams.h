// Rewriting of Flash movie parameters in HTML pages. A movie player needs a
// real file, so every <param name="movie" value="..."> of a served page is
// replaced by one that names a file:// address of the movie written out to
// the book's temporary folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quire {

// Writes the book file `name` ("book/" + the parameter's value) to disk and
// returns its "file://" address. May throw; the error then leaves
// RewriteMovieParams. Returning nothing (std::nullopt-like empty string)
// leaves that parameter as it was written.
using MovieExtractor = std::function<std::string(const std::string& name)>;

// Runs the two rewriting passes (a tag written name first, then a tag
// written value first) and returns the rewritten page. A page without movie
// parameters comes back unchanged. Time is linear in the page's size.
std::string RewriteMovieParams(std::string_view html, const MovieExtractor& extract);

// True when the page may hold a movie parameter at all (a cheap test that
// lets callers skip the passes).
bool MayHoldMovieParams(std::string_view html);

}  // namespace quire
