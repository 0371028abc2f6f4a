/*
 * Checks the streaming tag stripper and the phrase test against a plain reference: the tag
 * expression's own result through PCRE2, with the whole text lower-cased and searched at once.
 * Fixed pages and seeded random pages go through each, fed in every step size of kSteps, and each
 * answer must equal the reference. Phrase tests also run under each marking width given by
 * ForEachMarkingWidth, and lowering is checked for every byte value at every starting alignment.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/PageText.h"
#include "search/SearchExpressions.h"
#include "support/ByteMarks.h"

namespace quire {
namespace {

// The tag expression's own result, through PCRE2.
std::string TextByExpression(std::string_view page) {
  // Made once and kept for the whole test program, so its match data is reused from page to page
  // as in a search run.
  static auto expressions = SearchExpressions::Create();
  std::string text;
  EXPECT_TRUE((*expressions)->AppendWithoutTags(page, text).ok());
  return text;
}

// AppendNext takes at most `step` bytes of the page per call and returns false once the page is
// used up, so the loop gathers the whole stripped text piece by piece.
std::string TextInSteps(std::string_view page, std::size_t step) {
  TagStripper stripper(page);
  std::string text;
  while (stripper.AppendNext(step, text)) {
  }
  return text;
}

// Random pages over the bytes that matter to tags, with enough plain text
// around them for the sixteen-byte blocks to straddle brackets every way.
std::string RandomPage(std::mt19937& random, std::size_t size) {
  // '<' and '>' appear twice each, so four picks in twelve are brackets; the two bytes above 127
  // show that non-ASCII bytes pass through untouched.
  static constexpr char kBytes[] = {'<', '>',  '<', '>', 'a',    'B',
                                    'c', '\n', 'T', ' ', '\x80', '\xC9'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kBytes - 1);
  std::uniform_int_distribution<int> run(0, 40);
  std::string page;
  while (page.size() < size) {
    page += kBytes[pick(random)];
    // About one pick in 41 adds a run of 0 to 40 'x's, so brackets land both close together and
    // far apart.
    if (run(random) == 0) page.append(static_cast<std::size_t>(run(random)), 'x');
  }
  return page;
}

// 15, 16 and 17 sit around the sixteen-byte block. 1 << 20 is larger than any page here, so that
// step hands out each page in a single call.
constexpr std::size_t kSteps[] = {1, 2, 3, 7, 15, 16, 17, 33, 64, 1 << 20};

TEST(TagStripperTest, EqualsTheTagExpressionInAnySteps) {
  const std::vector<std::string> kPages = {
      "",
      "one<b>two</b>",
      "a<>b",
      "a<b<c>d",
      "<<b>>",
      "a>b",
      "text<unfinished",
      "<a\r\nhref=x>link</a>",
      "<" + std::string(40, 'x'),                                // open to the end, past a block
      std::string(20, 'x') + "<" + std::string(40, 'y') + ">z",  // a tag across blocks
      std::string(31, '<') + ">",                                // only the last "<" opens the tag
  };
  for (const std::string& page : kPages) {
    const std::string expected = TextByExpression(page);
    for (std::size_t step : kSteps) {
      SCOPED_TRACE("page \"" + page + "\", step " + std::to_string(step));
      EXPECT_EQ(TextInSteps(page, step), expected);
    }
  }

  // A fixed seed makes a failing page come back on every run. Rounds 0 to 399 give sizes 0, 3, ...
  // up to 1197 bytes, a little more when the last pick adds a run.
  std::mt19937 random(20261212);
  for (int round = 0; round < 400; ++round) {
    const std::string page = RandomPage(random, static_cast<std::size_t>(round) * 3);
    const std::string expected = TextByExpression(page);
    std::string whole;
    // AppendAll must agree with the expression too, not only the stepped calls.
    TagStripper::AppendAll(page, whole);
    ASSERT_EQ(whole, expected) << page;
    for (std::size_t step : kSteps) {
      ASSERT_EQ(TextInSteps(page, step), expected) << "step " << step << ", page " << page;
    }
  }
}

TEST(TagStripperTest, HandsOutTextOnlyOnceItIsSettled) {
  TagStripper stripper("ab<cd>ef<g");
  std::string text;
  ASSERT_TRUE(stripper.AppendNext(4, text));  // "ab<c": the "<" may open a tag
  EXPECT_EQ(text, "ab");
  ASSERT_TRUE(stripper.AppendNext(4, text));  // "d>ef": the tag closed
  EXPECT_EQ(text, "abef");
  ASSERT_TRUE(stripper.AppendNext(4, text));  // "<g" never closes: text
  EXPECT_EQ(text, "abef<g");
  // The three calls of 4 bytes covered all 10 bytes of the page, so the fourth returns false and
  // appends nothing.
  EXPECT_FALSE(stripper.AppendNext(4, text));
  EXPECT_EQ(text, "abef<g");
}

TEST(LowerAsciiTest, LowersExactlyAToZFromTheGivenPosition) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // Every alignment of the eight-byte steps, and a start inside the text.
  for (std::size_t shift = 0; shift < 9; ++shift) {
    SCOPED_TRACE(shift);
    std::string text = std::string(shift, 'Q') + all;
    // Only bytes from position `shift` on are lowered. Shifts 0 to 8 start the text at each of the
    // eight alignments and one more.
    LowerAsciiInPlace(text, shift);
    EXPECT_EQ(text.substr(0, shift), std::string(shift, 'Q'));
    for (int byte = 0; byte < 256; ++byte) {
      const char expected =
          byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : static_cast<char>(byte);
      ASSERT_EQ(text[shift + static_cast<std::size_t>(byte)], expected) << "byte " << byte;
    }
  }
}

// The phrase test against the plain way: the whole text, lower-cased,
// searched at once.
bool HoldsPlainly(std::string_view page, PageKind kind, const std::string& lower_phrase) {
  // HTML is reduced by the expression, and other text is searched with its tags kept. An empty
  // phrase never holds, matching the "empty phrase" case below.
  std::string text = kind == PageKind::kHtml ? TextByExpression(page) : std::string(page);
  LowerAsciiInPlace(text);
  return !lower_phrase.empty() && text.find(lower_phrase) != std::string::npos;
}

struct PhraseCase {
  const char* why;
  std::string page;
  PageKind kind;
  std::string lower_phrase;
  bool holds;
};

TEST(PhraseTestTest, FindsThePhraseInTheSearchableText) {
  const std::string far = std::string(100, 'x');
  // The 5000-byte rows repeat a near miss at almost every position: "aaaaaaaab" fails at each run
  // of eight 'a's until a 'b' follows.
  const PhraseCase kCases[] = {
      {"across a tag", "one<b>two</b>", PageKind::kHtml, "onetwo", true},
      {"not with a space the page lacks", "one<b>two</b>", PageKind::kHtml, "one two", false},
      {"plain text keeps its tags", "one<b>two</b>", PageKind::kOtherText, "one<b>", true},
      {"upper-case page", "CHAPTER One", PageKind::kHtml, "chapter", true},
      {"other letters keep their case", "\xC9t\xC9", PageKind::kHtml, "\xE9t\xE9", false},
      {"empty phrase", "anything", PageKind::kHtml, "", false},
      {"phrase longer than the page", "ab", PageKind::kHtml, "abc", false},
      {"a hit at the very end", far + "<i>" + "end", PageKind::kHtml, "xend", true},
      {"attribute words are gone", "<img alt=\"secret\">", PageKind::kHtml, "secret", false},
      {"in a tag and again outside it", "<a title=\"key\">key</a>", PageKind::kHtml, "key", true},
      {"a beginning before a tag that the rest does not follow", "ke<b>x</b>y", PageKind::kHtml,
       "key", false},
      {"across several tags", "k<i><b>e</b></i>y", PageKind::kHtml, "key", true},
      {"a phrase with a bracket", "a<>b", PageKind::kHtml, "a<>b", true},
      {"a bracket the tags took", "a<b>c", PageKind::kHtml, "a<b", false},
      {"a phrase longer than the quick look takes", std::string(70, 'a') + "<br>" + "b",
       PageKind::kHtml, std::string(70, 'a') + "b", true},
      {"many near misses", std::string(5000, 'a') + "<p>" + std::string(5000, 'a'), PageKind::kHtml,
       "aaaaaaaab", false},
      {"many near misses, then a hit",
       std::string(5000, 'a') + "<p>" + std::string(5000, 'a') + "b", PageKind::kHtml, "aaaaaaaab",
       true},
      {"plain text near misses", std::string(5000, 'a'), PageKind::kOtherText, "aaaab", false},
  };
  for (const PhraseCase& row : kCases) {
    PhraseTest test(row.lower_phrase);
    SCOPED_TRACE(row.why);
    // Every row must hold or fail the same way under each marking width and in each step size of
    // HoldsInText.
    ForEachMarkingWidth([&](const char* width) {
      SCOPED_TRACE(width);
      EXPECT_EQ(test.Holds(row.page, row.kind), row.holds);
    });
    for (std::size_t step : kSteps) {
      SCOPED_TRACE("step " + std::to_string(step));
      EXPECT_EQ(test.HoldsInText(row.page, row.kind, step), row.holds);
    }
  }
}

TEST(PhraseTestTest, AgreesWithSearchingTheWholeTextAtOnce) {
  std::mt19937 random(1212);
  std::uniform_int_distribution<std::size_t> length(1, 5);
  for (int round = 0; round < 2000; ++round) {
    const std::string page = RandomPage(random, 50 + static_cast<std::size_t>(round % 300));
    // Phrases cut from the page's own text find something now and then.
    std::string text = TextByExpression(page);
    LowerAsciiInPlace(text);
    std::uniform_int_distribution<std::size_t> at(0, text.size());
    // A start equal to the text's size yields an empty phrase, which must find nothing. Otherwise
    // the phrase is 1 to 5 bytes of the lowered text, so hits occur.
    std::string phrase = text.substr(at(random), length(random));
    // The same phrase is tried as HTML and as other text. Kept tags can change the answer, so each
    // kind has its own expected value.
    for (PageKind kind : {PageKind::kHtml, PageKind::kOtherText}) {
      const bool expected = HoldsPlainly(page, kind, phrase);
      PhraseTest test(phrase);
      ForEachMarkingWidth([&](const char* width) {
        ASSERT_EQ(test.Holds(page, kind), expected)
            << width << ", phrase \"" << phrase << "\", page " << page;
      });
      for (std::size_t step : kSteps) {
        ASSERT_EQ(test.HoldsInText(page, kind, step), expected)
            << "phrase \"" << phrase << "\", step " << step << ", page " << page;
      }
    }
  }
}

}  // namespace
}  // namespace quire
