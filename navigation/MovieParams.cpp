/*
 * Rewrites movie <param> tags with two PCRE2 expressions, each applied by RunPass over the whole
 * text. Both are compiled once, on first use, and kept in function statics. RewriteMovieParams
 * tests cheaply for "<param", then runs the name-first pass and runs the value-first pass over its
 * output.
 */
#include "navigation/MovieParams.h"

#include <memory>
#include <stdexcept>

#include "support/CaselessFind.h"
#include "support/Pcre2.h"
#include "support/Status.h"

namespace quire {
namespace {

// As stored with the reader; group 1 is the movie's file name. The escaped
// angle brackets are the plain characters.
constexpr std::string_view kNameFirst =
    R"(\<param\s+name=['"]?movie['"]?\s+value=['"]?([^'"]+)['"]?(\s|\>))";
constexpr std::string_view kValueFirst =
    R"(\<param\s+value=['"]?([^'"]+)['"]?\s+name=['"]?movie['"]?(\s|\>))";

constexpr std::string_view kNewTagOpening = R"(<param name="movie" value=")";

using pcre::Code;
using pcre::MatchData;

Code Compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Caseless matching accepts "<PARAM" and "Name=" alike. Ungreedy makes group 1 end at the first
  // white space or '>' after the value, which may be preceded by a quote.
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_CASELESS | PCRE2_UNGREEDY, &error, &offset, nullptr));
  if (!code) throw std::logic_error("movie parameter expression does not compile");
  // Without JIT support the interpreter runs the same expression.
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

const pcre2_code* NameFirstExpression() {
  static const Code code = Compile(kNameFirst);
  return code.get();
}

const pcre2_code* ValueFirstExpression() {
  static const Code code = Compile(kValueFirst);
  return code.get();
}

std::string RunPass(std::string_view input, const pcre2_code* expression,
                    const MovieExtractor& extract) {
  // Sized from the pattern, so the ovector has room for the whole match and both groups.
  MatchData match(pcre2_match_data_create_from_pattern(expression, nullptr));
  if (!match) throw QuireError("Out of memory while rewriting movie parameters");
  std::string out;
  std::size_t from = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    const int found = pcre2_match(expression, reinterpret_cast<PCRE2_SPTR>(input.data()),
                                  input.size(), start, 0, match.get(), nullptr);
    if (found == PCRE2_ERROR_NOMATCH) break;
    if (found < 0)
      throw QuireError("Movie parameters could not be matched (PCRE2 error " +
                       std::to_string(found) + ")");
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    const std::size_t match_start = ovector[0];
    const std::size_t match_end = ovector[1];
    const std::string_view movie = input.substr(ovector[2], ovector[3] - ovector[2]);
    // Every match ends in a white-space character or ">", so it is never
    // empty and the search always moves on.
    const std::string address = extract("book/" + std::string(movie));
    if (!address.empty()) {
      if (out.empty()) out.reserve(input.size() + 256);
      // Copies the text since the last replacement, then puts a new tag in place of the whole
      // match, closing white space or '>' included. For example, `<param name=movie value=a.swf>`
      // becomes `<param name="movie" value="ADDRESS">` when extract("book/a.swf") returns ADDRESS.
      out.append(input, from, match_start - from);
      out += kNewTagOpening;
      out += address;
      out += "\">";
      from = match_end;
    }
    // The search resumes after the match whether or not it was replaced, so an unchanged tag is
    // not matched again.
    start = match_end;
  }
  // Matches are never empty, so `from` stays 0 only when nothing was replaced. The input then
  // comes back as a copy, without `out`.
  if (from == 0) return std::string(input);
  out.append(input, from);
  return out;
}

}  // namespace

bool MayHoldMovieParams(std::string_view html) {
  // Both expressions start with "<param" in any letter case.
  return FindIgnoringAsciiCase(html, "<param") != std::string_view::npos;
}

std::string RewriteMovieParams(std::string_view html, const MovieExtractor& extract) {
  if (!MayHoldMovieParams(html)) return std::string(html);
  const std::string first = RunPass(html, NameFirstExpression(), extract);
  return RunPass(first, ValueFirstExpression(), extract);
}

}  // namespace quire
