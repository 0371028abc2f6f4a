/*
 * Pins RewriteMovieParams, which finds param tags naming a movie and replaces each with a
 * normalised tag. The new tag's value is the address an extractor returns for the movie's name
 * under book/. A recording extractor lets each case check both the rewritten page and the exact
 * names asked for, in order. Further tests cover an extractor that refuses or throws, a large page
 * with no match, and the quick MayHoldMovieParams test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/MovieParams.h"

namespace quire {
namespace {

// Records the names it is asked for and answers with a fixed folder.
struct RecordingExtractor {
  std::vector<std::string> names;
  // The returned function captures this, so the recorder must outlive every call. Each call
  // records the name and answers with it under a fixed folder.
  MovieExtractor Function() {
    return [this](const std::string& name) {
      names.push_back(name);
      return "file:///tmp/ID/" + name;
    };
  }
};

struct RewriteCase {
  const char* why;
  std::string html;
  std::string expected;
  std::vector<std::string> names;
};

// The expected texts record exactly how much of each tag a match consumes. Text left after the
// matched part, such as id=m> or a stray >, stays in the page after the new tag.
const RewriteCase kRewrites[] = {
    {"name first, single quotes",
     "<param name='movie' value='intro.swf'>",
     R"(<param name="movie" value="file:///tmp/ID/book/intro.swf">)",
     {"book/intro.swf"}},
    {"value first, upper case, mixed quoting: the second pass",
     "<PARAM VALUE='intro.swf' NAME=movie>",
     R"(<param name="movie" value="file:///tmp/ID/book/intro.swf">)",
     {"book/intro.swf"}},
    {"further attributes stay as text after the new tag",
     "<param name=movie value=intro.swf id=m>",
     R"(<param name="movie" value="file:///tmp/ID/book/intro.swf">id=m>)",
     {"book/intro.swf"}},
    {"not greedy: a quoted value with a space ends at the space",
     "<param name='movie' value='my clip.swf'>",
     R"(<param name="movie" value="file:///tmp/ID/book/my">clip.swf'>)",
     {"book/my"}},
    {"the name is always below book/, whatever the page's folder",
     R"(<p><param name="movie" value="clip.swf"></p>)",
     R"(<p><param name="movie" value="file:///tmp/ID/book/clip.swf"></p>)",
     {"book/clip.swf"}},
    {"two movies in one page, text between kept",
     "a<param name=movie value=x.swf>b<param name=movie value=y.swf>c",
     R"(a<param name="movie" value="file:///tmp/ID/book/x.swf">b<param name="movie" value="file:///tmp/ID/book/y.swf">c)",
     {"book/x.swf", "book/y.swf"}},
    {"line breaks count as white space",
     "<param\nname=movie\r\nvalue=a.swf\n>",
     "<param name=\"movie\" value=\"file:///tmp/ID/book/a.swf\">>",
     {"book/a.swf"}},
    {"other parameters are left alone",
     "<param name='quality' value='high'>",
     "<param name='quality' value='high'>",
     {}},
    {"no parameter at all",
     "<html><body>Plain</body></html>",
     "<html><body>Plain</body></html>",
     {}},
    {"a tag without an ending character is not a match",
     "<param name=movie value=a.swf",
     "<param name=movie value=a.swf",
     {}},
};

TEST(MovieParamsTest, RewritesEveryMovieParameter) {
  for (const auto& row : kRewrites) {
    SCOPED_TRACE(row.why);
    RecordingExtractor extractor;
    EXPECT_EQ(RewriteMovieParams(row.html, extractor.Function()), row.expected);
    EXPECT_EQ(extractor.names, row.names);
  }
}

// An extractor that answers with an empty string makes the rewrite keep the original tag text
// untouched.
TEST(MovieParamsTest, AnEmptyAddressLeavesTheParameterAsWritten) {
  const std::string html = "<param name=movie value=../../etc/passwd>x";
  const auto refuse = [](const std::string&) { return std::string(); };
  EXPECT_EQ(RewriteMovieParams(html, refuse), html);
}

// Exceptions from the extractor propagate out of RewriteMovieParams instead of being swallowed.
TEST(MovieParamsTest, ExtractorErrorsLeaveTheRewrite) {
  const auto fail = [](const std::string&) -> std::string {
    throw std::runtime_error("disk full");
  };
  EXPECT_THROW(RewriteMovieParams("<param name=movie value=a.swf>", fail), std::runtime_error);
}

// Two mebibytes with a '<' every 97 characters give many tag starts, none of which begins a param
// tag. The page must come back whole, with no extractor call.
TEST(MovieParamsTest, LargePageWithoutParametersComesBackWhole) {
  std::string html(2 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < html.size(); i += 97) html[i] = '<';
  RecordingExtractor extractor;
  EXPECT_EQ(RewriteMovieParams(html, extractor.Function()), html);
  EXPECT_TRUE(extractor.names.empty());
}

TEST(MovieParamsTest, QuickTestFindsParamInAnyCase) {
  EXPECT_TRUE(MayHoldMovieParams("x<PaRaM "));
  EXPECT_FALSE(MayHoldMovieParams("<para"));
  EXPECT_FALSE(MayHoldMovieParams("<p>param</p>"));
}

}  // namespace
}  // namespace quire
