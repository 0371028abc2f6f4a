// Pages through the HTML parser, the repairs and the XHTML writer alone:
// pages nested far deeper than any real page, written as well-formed XML
// without taking the stack with them, and the repair fuzz target's corpus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>

#include "export/XhtmlPage.h"
#include "export/fuzz/XhtmlRepairTarget.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Repeat(std::string_view text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Deeper than the call stack of a recursive walk allows (each pass once
// took a frame per level: the repairs, the frames, the foreign ids, the
// title's search and the writer).
constexpr int kDepth = 20000;

TEST(DeepPageTest, EveryPassWalksWithoutRecursion) {
  struct Case {
    const char* why;
    std::string page;
    std::string text;  // what must come through
  };
  const Case kCases[] = {
      {"nested divisions, the title at the bottom (found by a search of the whole page)",
       Repeat("<div>", kDepth) + "<title>Deep</title>deep text" + Repeat("</div>", kDepth),
       "deep text"},
      {"nested SVG groups (foreign content: its ids counted, its names restored)",
       "<p>before<svg>" + Repeat("<g>", kDepth) + "<text id=t>deep text</text>" +
           Repeat("</g>", kDepth) + "</svg>",
       "deep text"},
      {"nested spans", Repeat("<span>", kDepth) + "deep text" + Repeat("</span>", kDepth),
       "deep text"},
      {"bold never closed", Repeat("<b>", kDepth) + "deep text", "deep text"},
      {"tables in cells", Repeat("<table><tr><td>", kDepth) + "deep text", "deep text"},
      {"blocks in inline elements (each level restructured)",
       Repeat("<span><div>", kDepth / 2) + "deep text", "deep text"},
      {"links in links (each unwrapped)", Repeat("<a href=x.htm>", kDepth) + "deep text",
       "deep text"},
      {"nested framesets", Repeat("<frameset>", kDepth) + "<frame src=deep.htm>", "deep.htm"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(fuzz::CheckXhtmlRepair(row.page), "");
    const auto page = HtmlPage::Parse(row.page);
    fuzz::KeepingLinks links;
    EXPECT_THAT(page->WriteXhtml(links, "fallback").xhtml, HasSubstr(row.text));
  }
}

TEST(DeepPageTest, TitleAndForeignIdsComeFromTheDepths) {
  const auto divs = HtmlPage::Parse(Repeat("<div>", kDepth) + "<title> Deep  title </title>");
  EXPECT_EQ(divs->Title(), "Deep title");
  const auto svg = HtmlPage::Parse("<svg>" + Repeat("<g>", kDepth) + "<circle id=c />");
  EXPECT_EQ(svg->Ids().count("c"), 1u);
  const auto frames = HtmlPage::Parse(Repeat("<frameset>", kDepth) + "<frame src=a.htm>");
  ASSERT_TRUE(frames->IsFrameset());
  EXPECT_THAT(frames->Frames(), ::testing::ElementsAre("a.htm"));
}

// SVG files keep nothing that leads a reading system to another file: no
// document type (with its entities and external DTD), no XInclude.
TEST(SvgTest, OutsideReferencesAreStrippedNeverResolved) {
  struct Case {
    const char* why;
    std::string svg;
    std::string kept;  // text that must stay
  };
  const Case kCases[] = {
      {"an external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>a&secret;b</text></svg>",
       "<text>ab</text>"},
      {"an external DTD",
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://evil.example/svg.dtd\">"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"/></svg>",
       "<rect width=\"1\"/>"},
      {"an internal entity (its text kept), in text and in an attribute",
       "<!DOCTYPE svg [<!ENTITY name \"Ann\"><!ENTITY far SYSTEM \"/etc/hostname\">]>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text id=\"t&name;\">&name;&far;</text></svg>",
       "<text id=\"tAnn\">Ann</text>"},
      {"XInclude",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
       "<xi:include href=\"file:///etc/passwd\" parse=\"text\"><xi:fallback>&amp;</xi:fallback>"
       "</xi:include><circle r=\"1\"/></svg>",
       "<circle r=\"1\"/>"},
      {"a document type in a file that is not well-formed (nothing of it kept)",
       "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg>&x;", "<svg"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const std::string out = RepairSvg(row.svg);
    for (const char* gone : {"DOCTYPE", "ENTITY", "/etc/", "evil", "xi:include", "fallback"}) {
      EXPECT_THAT(out, Not(HasSubstr(gone)));
    }
    EXPECT_THAT(out, HasSubstr(row.kept));
    xmlDoc* doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(doc, nullptr) << out;
    xmlFreeDoc(doc);
  }
  // A file without any of them passes as it is.
  const std::string plain = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- c --><g/></svg>";
  EXPECT_EQ(RepairSvg(plain), plain);
}

TEST(FuzzCorpusTest, XhtmlRepairCorpusKeepsItsPromises) {
  fuzz::ExpectCorpusKeepsItsPromises("xhtml-repair", fuzz::CheckXhtmlRepair);
}

}  // namespace
}  // namespace quire
