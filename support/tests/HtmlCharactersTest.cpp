/*
 * Checks how a title's bytes become the UTF-8 text shown for it. TitleForDisplay picks a character
 * set from the page's declaration, or, when no usable one is declared, from whether the bytes are
 * valid UTF-8. It then converts the bytes, decodes character references and collapses whitespace.
 * DeclaredCharset and IsValidUtf8 are also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/HtmlCharacters.h"

namespace quire {
namespace {

// A page head that declares `charset` the way `how` writes it.
std::string Page(const std::string& declaration) {
  // The declaration goes in the head, ahead of the title and near the start of the page, where the
  // charset scan looks for it.
  return "<html><head>" + declaration + "<title>x</title></head><body></body></html>";
}

// One title, the page that supplies its declaration, and the UTF-8 text expected on screen.
struct TitleCase {
  const char* why;
  std::string page;   // the page the title comes from, for its declaration
  std::string title;  // the title element's bytes
  std::string shown;  // UTF-8
};

// Each row stands alone. Together they show that a declared set overrides what the bytes look
// like, and that an unknown label falls back to the undeclared rules. They also show that
// references are decoded only after the bytes are converted, so a reference's result never goes
// through the character set.
const TitleCase kTitles[] = {
    {"plain ASCII stays", Page(""), "Built-in Types", "Built-in Types"},
    {"decimal reference: the documentation's em dash", Page("<meta charset=\"utf-8\" />"),
     "Built-in Types &#8212; Python 3.11", "Built-in Types \xE2\x80\x94 Python 3.11"},
    {"hexadecimal reference, either letter case", Page(""), "a&#x2014;b&#X2014;c",
     "a\xE2\x80\x94"
     "b\xE2\x80\x94"
     "c"},
    {"numeric reference without its semicolon", Page(""), "&#169 2009", "\xC2\xA9 2009"},
    {"named references", Page(""), "Tom &amp; Jerry &mdash; &lt;1&gt; &quot;q&quot; &apos;s",
     "Tom & Jerry \xE2\x80\x94 <1> \"q\" 's"},
    {"names are case-sensitive", Page(""), "&Eacute;t&eacute;", "\xC3\x89t\xC3\xA9"},
    {"a no-break space is no space to collapse", Page(""), "a&nbsp;&nbsp;b",
     "a\xC2\xA0\xC2\xA0"
     "b"},
    {"an unknown name, a bare ampersand and one without a semicolon stay", Page(""),
     "R&D &bogus; &amp x", "R&D &bogus; &amp x"},
    {"numbers 0x80..0x9F are the code page's characters", Page(""), "&#150; &#147;q&#148;",
     "\xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D"},
    {"zero, a surrogate and too large a number are U+FFFD", Page(""),
     "&#0;&#xD800;&#x110000;&#99999999999999999999;",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"UTF-8 bytes of a page that declares UTF-8: no mojibake", Page("<meta charset=utf-8>"),
     "What\xE2\x80\x99s New", "What\xE2\x80\x99s New"},
    {"UTF-8 bytes of a page that declares nothing: read as UTF-8 since they are valid", Page(""),
     "What\xE2\x80\x99s New", "What\xE2\x80\x99s New"},
    {"Windows-1252 bytes of a page that declares nothing: not valid UTF-8", Page(""),
     "What\x92s New", "What\xE2\x80\x99s New"},
    {"declared Windows-1252 wins over bytes that happen to be valid UTF-8",
     Page("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">"),
     "What\xE2\x80\x99s New", "What\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2s New"},
    {"ISO-8859-1 means Windows-1252, as browsers read it",
     Page("<meta http-equiv='content-type' content='text/html;charset=ISO-8859-1'>"),
     "\x93Quoted\x94", "\xE2\x80\x9CQuoted\xE2\x80\x9D"},
    {"a declared UTF-8 page with invalid bytes shows U+FFFD", Page("<meta charset=\"UTF8\">"),
     "caf\xE9!", "caf\xEF\xBF\xBD!"},
    {"invalid UTF-8 without a declaration is the code page", Page(""), "caf\xE9", "caf\xC3\xA9"},
    {"another declared set goes through the platform's converter",
     Page("<meta charset=\"koi8-r\">"), "\xF0\xD2\xC9\xD7\xC5\xD4",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"a set nobody knows: as if none was declared", Page("<meta charset=\"no-such-set\">"),
     "caf\xE9", "caf\xC3\xA9"},
    {"references are decoded after the character set", Page("<meta charset=windows-1252>"),
     "\xE9&eacute;", "\xC3\xA9\xC3\xA9"},
    {"line breaks and runs of spaces made one space, none at the ends", Page(""),
     "\n  Built-in\r\n\tTypes  ", "Built-in Types"},
    {"an entity's space counts as a space too", Page(""), "a&#32;&#10; b", "a b"},
};

TEST(HtmlCharactersTest, TitlesShownAsBrowsersShowThem) {
  for (const TitleCase& row : kTitles) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(TitleForDisplay(row.page, row.title), row.shown);
  }
}

// DeclaredCharset returns the label as written, with its case kept and its quotes removed, or an
// empty string when no declaration is found.
TEST(HtmlCharactersTest, DeclaredCharsetVariants) {
  struct Case {
    const char* why;
    std::string page;
    std::string label;
  };
  // The last row puts 2100 spaces before the declaration, which is past the first 2 KB (2048
  // bytes) that are scanned, so nothing is found.
  const Case cases[] = {
      {"meta charset, quoted", Page("<meta charset=\"utf-8\" />"), "utf-8"},
      {"meta charset, single quotes and spaces", Page("<meta charset = 'UTF-8'>"), "UTF-8"},
      {"meta charset, unquoted", Page("<meta charset=koi8-r>"), "koi8-r"},
      {"http-equiv content",
       Page("<meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=iso-8859-1\">"),
       "iso-8859-1"},
      {"none", Page("<meta name=\"viewport\" content=\"width=device-width\">"), ""},
      {"only the first 2 KB count", std::string(2100, ' ') + "<meta charset=utf-8>", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(DeclaredCharset(row.page), row.label);
  }
}

// ASCII and well-formed multibyte sequences pass. Each rejected input breaks UTF-8's rules in a
// different way.
TEST(HtmlCharactersTest, ValidUtf8) {
  EXPECT_TRUE(IsValidUtf8("plain ASCII, long enough for a word at a time"));
  EXPECT_TRUE(IsValidUtf8("\xE2\x80\x99 \xF0\x9F\x98\x80"));
  for (const char* invalid : {"\x92", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(invalid);
    EXPECT_FALSE(IsValidUtf8(invalid));
  }
}

}  // namespace
}  // namespace quire
