/*
 * Tests the page expressions used by the search. FindTitle yields group one of the title
 * expression, or nothing. AppendWithoutTags appends a page's text with its tags removed.
 * FindTitleTagStart finds the first "<title", ignoring ASCII case. Table rows pin down each rule
 * of the expressions. A randomized run compares FindTitle with the same expression compiled and
 * run unanchored through PCRE2. Large adversarial pages show that both calls finish in one pass.
 */
#include <gtest/gtest.h>

#include "search/SearchExpressions.h"

// pcre2.h needs the code-unit width defined before it is included; 8 selects the byte-wide
// pcre2_compile and pcre2_match used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <optional>
#include <random>
#include <string>

namespace quire {
namespace {

// Uses EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
// value. Callers use the result without checking it.
std::unique_ptr<SearchExpressions> MakeExpressions() {
  auto expressions = SearchExpressions::Create();
  EXPECT_TRUE(expressions.ok()) << expressions.status().message();
  return std::move(expressions.value());
}

struct TitleCase {
  const char* why;
  std::string page;
  // nullopt means FindTitle must report that the page has no title.
  std::optional<std::string> title;
};

TEST(SearchExpressionsTest, TitleIsGroupOneOfTheTitleExpression) {
  // Example: in "<title>a>b</title>" the captured run must follow a '>' and hold none, so the
  // result is "b", not "a>b". In "<title>First</title><title></title>" the empty last title cannot
  // match, so the greedy expression settles on "First".
  const TitleCase kCases[] = {
      {"plain title", "<html><head><title>Chapter 1</title></head>", "Chapter 1"},
      {"upper-case tags", "<HTML><TITLE>Upper</TITLE></HTML>", "Upper"},
      {"mixed-case tags", "<TiTlE>Mixed</tItLe>", "Mixed"},
      {"attributes in both tags", "<title lang=en>Attributed</title >", "Attributed"},
      {"taken unchanged: spaces, line breaks and entities stay", "<title> A &amp;\r\nB </title>",
       " A &amp;\r\nB "},
      {"8-bit bytes stay as they are", "<title>Caf\xE9</title>", "Caf\xE9"},
      {"empty title element does not match", "<title></title><p>text</p>", std::nullopt},
      {"no title element", "<html><body>no title</body></html>", std::nullopt},
      {"greedy: the last of several titles", "<title>First</title><title>Second</title>", "Second"},
      {"an empty last title falls back to the one before", "<title>First</title><title></title>",
       "First"},
      {"a tag inside the title leaves no run directly before the end tag",
       "<title><b>Bold</b></title>", std::nullopt},
      {"the end tag needs a '>' somewhere after its name", "<title>Open</title", std::nullopt},
      {"a later '>' anywhere completes the end tag", "<title>Far</title <p>", "Far"},
      {"any tag beginning with title counts, as the expression says", "<titlebar>Bar</titles>",
       "Bar"},
      {"'<title' is the start, not a word boundary", "x<title>y</title>z", "y"},
      {"the run must follow a '>'", "<title>a>b</title>", "b"},
      {"line breaks inside the tags (dot matches them)", "<title\r\n>T</title\n>", "T"},
      {"'<' alone never starts it", "< title>Spaced</title>", std::nullopt},
  };
  auto expressions = MakeExpressions();
  for (const TitleCase& row : kCases) {
    SCOPED_TRACE(row.why);
    auto title = expressions->FindTitle(row.page);
    ASSERT_TRUE(title.ok()) << title.status().message();
    ASSERT_EQ(title->has_value(), row.title.has_value());
    if (row.title) {
      // The first dereference unwraps the status-or, the second the optional title.
      EXPECT_EQ(std::string(**title), *row.title);
    }
  }
}

struct TagCase {
  const char* why;
  std::string page;
  std::string text;
};

TEST(SearchExpressionsTest, TagsAreRemovedLeftToRight) {
  const TagCase kCases[] = {
      {"a tag between two words joins them", "one<b>two</b>", "onetwo"},
      {"line break tag joins words", "end<br>start", "endstart"},
      {"attributes go with their tags", "x<img alt=\"hidden words\">y", "xy"},
      {"script content stays", "<script>var found = 1;</script>", "var found = 1;"},
      {"title text stays", "<title>Only here</title>", "Only here"},
      {"entities stay as written", "<p>A &amp; B</p>", "A &amp; B"},
      {"an empty pair of brackets is no tag", "a<>b", "a<>b"},
      {"a tag ends at the next '>' and holds no other '<'", "a<b<c>d", "a<bd"},
      {"nested brackets leave the outer ones", "<<b>>", "<>"},
      {"a lone '>' stays", "a>b", "a>b"},
      {"an unclosed tag stays", "text<unfinished", "text<unfinished"},
      {"a tag across lines goes (dot matches line breaks)", "<a\r\nhref=x>link</a>", "link"},
      {"no tags: the page unchanged", "plain text", "plain text"},
      {"empty page", "", ""},
  };
  auto expressions = MakeExpressions();
  for (const TagCase& row : kCases) {
    SCOPED_TRACE(row.why);
    // The "kept:" prefix checks that AppendWithoutTags adds to the end of the text it is given and
    // leaves what is already there in place.
    std::string text = "kept:";
    ASSERT_TRUE(expressions->AppendWithoutTags(row.page, text).ok());
    EXPECT_EQ(text, "kept:" + row.text);
  }
}

TEST(SearchExpressionsTest, FindTitleTagStartIgnoresAsciiCaseOnly) {
  EXPECT_EQ(FindTitleTagStart("ab<TITLE>"), 2u);
  // The first "<titl" lacks its "e", so the answer is the later "<title" at offset 5.
  EXPECT_EQ(FindTitleTagStart("<titl<title"), 5u);
  EXPECT_EQ(FindTitleTagStart("<titl"), std::string_view::npos);
  // "<title" with nothing after it still counts as a start.
  EXPECT_EQ(FindTitleTagStart("<title"), 0u);
  EXPECT_EQ(FindTitleTagStart(""), std::string_view::npos);
}

// The title expression as an ordinary, unanchored PCRE2 search: what the
// anchored try at the first "<title" must always agree with.
std::optional<std::string> UnanchoredTitle(const pcre2_code* code, pcre2_match_data* match,
                                           const std::string& page) {
  // Starts at offset 0 with no match context, so PCRE2's default limits apply. Any negative
  // result, whether no match or an error, becomes nullopt.
  const int found = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), 0, 0,
                                match, nullptr);
  if (found < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
  // ovector[2] and ovector[3] are the start and end of group one.
  return page.substr(ovector[2], ovector[3] - ovector[2]);
}

TEST(SearchExpressionsTest, TitleAgreesWithTheUnanchoredExpression) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Caseless and dot-all, the flags under which the table rows above hold: tags in any letter
  // case, and dot matching line breaks.
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kTitleExpression.data()), kTitleExpression.size(),
                    PCRE2_CASELESS | PCRE2_DOTALL, &error, &offset, nullptr);
  ASSERT_NE(code, nullptr);
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  auto expressions = MakeExpressions();

  // Random pages from the pieces that matter to the expression.
  const char* const kPieces[] = {
      "<title", "<TITLE", "</title", "</Title", "<titl", "</t", "<",
      ">",      "/",      "x",       "\n",      "\r\n",  " ",   "xxxxxxxxxxxxxxxx"};
  // The fixed seed makes every page reproducible; SCOPED_TRACE prints the page that disagrees.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  // Between 0 and 24 pieces, so empty and very short pages are among those tried.
  std::uniform_int_distribution<int> length(0, 24);
  // The long "xxxx..." piece makes some runs sit far from their tags.
  for (int round = 0; round < 20000; ++round) {
    std::string page;
    for (int n = length(random); n > 0; --n) page += kPieces[piece(random)];
    SCOPED_TRACE(page);
    auto title = expressions->FindTitle(page);
    ASSERT_TRUE(title.ok());
    const std::optional<std::string> ours =
        *title ? std::optional<std::string>(std::string(**title)) : std::nullopt;
    // ASSERT stops at the first page where the two results differ.
    ASSERT_EQ(ours, UnanchoredTitle(code, match, page));
  }
  pcre2_match_data_free(match);
  pcre2_code_free(code);
}

// Pages built to make a naive matcher retry from every "<title" or every
// "<" to the page's end. They finish in linear time; a quadratic matcher
// would not finish this test in any reasonable time.
TEST(SearchExpressionsTest, AdversarialPagesAreHandledInOnePass) {
  auto expressions = MakeExpressions();
  std::string titles;
  // 200000 copies of the 7-byte "<title>" make 1.4 MB with no end tag, so there is no title to
  // find.
  for (int i = 0; i < 200000; ++i) titles += "<title>";  // 1.4 MB, no end tag
  auto title = expressions->FindTitle(titles);
  ASSERT_TRUE(title.ok()) << title.status().message();
  EXPECT_FALSE(title->has_value());

  // Without any '>' nothing is a tag, so the text must equal the input.
  std::string open_brackets(2'000'000, '<');
  std::string text;
  ASSERT_TRUE(expressions->AppendWithoutTags(open_brackets, text).ok());
  EXPECT_EQ(text, open_brackets);

  // A long title run far from its start tag, past any backtracking limit.
  const std::string page =
      "<title>" + std::string(3'000'000, 'x') + ">T</title>" + std::string(3'000'000, 'y') + ">";
  // The run before "</title" must follow the last '>' ahead of it, which comes just before "T".
  // The '>' at the very end of the y's completes the end tag.
  title = expressions->FindTitle(page);
  ASSERT_TRUE(title.ok()) << title.status().message();
  ASSERT_TRUE(title->has_value());
  EXPECT_EQ(std::string(**title), "T");
}

}  // namespace
}  // namespace quire
