// XhtmlPage: one book page, parsed with libxml2's HTML parser (which reads
// the tag soup of old pages the way browsers do) and written back as a
// well-formed XHTML content document that EPUB reading systems accept.
//
// Parse repairs what depends on the page alone (XhtmlRepair.h: the steps;
// XhtmlRules.h: the tables they follow). WriteXhtml does what needs the
// whole book (XhtmlWriter.h): every URL goes through PageLinks, and
// references to ids the page lacks are dropped. No pass recurses, so a page
// nested tens of thousands of elements deep is as safe as a flat one.
//
// A page is parsed on any thread and written on any thread, one call at a
// time per page; xmlInitParser must have run first (InitHtmlParser).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "export/XhtmlRepair.h"
#include "support/HtmlCharacters.h"

struct _xmlDoc;

namespace quire {

// Initialises libxml2 once per process; call before parsing on threads.
void InitHtmlParser();

// How the book wants each URL of a page written.
class PageLinks {
 public:
  static constexpr char kMarkStart = '\x01';
  static constexpr char kMarkEnd = '\x02';
  virtual ~PageLinks() = default;
  enum class Use {
    kHyperlink,  // a@href, area@href: the target must be a readable document
    kFrame,      // iframe@src, a frameset's frames: a content document
    kResource,   // img@src, link@href, script@src, ...: a file the page uses
  };
  // The URL to write for `url` as the page gives it (UTF-8, untrimmed), or
  // nothing: a hyperlink then becomes its text, a resource's element goes.
  // A part of the URL between kMarkStart and kMarkEnd is written with its
  // marks, for the caller to settle once the whole book is read (the marks
  // are control characters, which escaped text never holds).
  virtual std::optional<std::string> Rewrite(std::string_view url, Use use) = 0;
  // Style-sheet text with every url() rewritten as a resource.
  virtual std::string RewriteCss(std::string_view css) = 0;
};

struct XhtmlOutput {
  std::string xhtml;
  bool scripted = false;  // scripts or event handlers
  bool svg = false;       // inline SVG
  bool mathml = false;    // inline MathML
  // The pictures (<img>) written, and those of them the page gives no
  // alt text of its own (written with an empty one).
  std::size_t pictures = 0;
  std::size_t pictures_without_text = 0;
};

class HtmlPage {
 public:
  // Parses `bytes`: in the character set the page declares (or a byte order
  // mark), else UTF-8 when the bytes are valid UTF-8, else Windows-1252; a
  // page that declares UTF-8 but is not valid UTF-8 is read as
  // Windows-1252.
  // Never fails: the parser recovers from anything.
  static std::unique_ptr<HtmlPage> Parse(std::string_view bytes);
  ~HtmlPage();
  HtmlPage(const HtmlPage&) = delete;
  HtmlPage& operator=(const HtmlPage&) = delete;

  // The ids the written page has (after repairs).
  const std::unordered_set<std::string>& Ids() const { return facts_.ids; }
  std::unordered_set<std::string>& Ids() { return facts_.ids; }
  // The text of the first <title>, white space collapsed; may be empty.
  const std::string& Title() const { return facts_.title; }
  // The <html> element's language, else the one a content-language meta
  // element declares; empty when it has neither.
  const std::string& Language() const { return facts_.language; }
  // For a frameset page, its frames' sources in document order; else empty.
  const std::vector<std::string>& Frames() const { return facts_.frames; }
  bool IsFrameset() const { return facts_.frameset; }

  // The page as XHTML; `fallback_title` serves when the page has no title.
  XhtmlOutput WriteXhtml(PageLinks& links, std::string_view fallback_title) const;

 private:
  HtmlPage() = default;

  _xmlDoc* doc_ = nullptr;
  std::size_t source_size_ = 0;  // of the bytes parsed
  xhtml::PageFacts facts_;
};

// An SVG file with the attributes SVG requires and the file lacks set to
// their defaults (a gradient's stop gets offset="0"); the bytes as they are
// when nothing is missing or the file is not well-formed XML.
std::string RepairSvg(std::string_view svg);

// ` lang="L" xml:lang="L"` for a generated document's root; empty for no
// language.
std::string LanguageAttributes(std::string_view language);

// A page showing one picture (`href` relative to the page), titled `title`,
// in `language` (a language tag; empty for none).
std::string PictureAsXhtml(std::string_view href, std::string_view title,
                           std::string_view language = {});

// A plain-text page as XHTML: the text (UTF-8) in a <pre>, in `language`.
std::string TextAsXhtml(std::string_view text, std::string_view title,
                        std::string_view language = {});

// `text` with the XML special characters escaped (quotes too) and the
// characters XML forbids removed; kKeep keeps PageLinks' marks.
enum class MarkHandling { kRemove, kKeep };
std::string EscapeXml(std::string_view text, MarkHandling marks = MarkHandling::kRemove);
// The same, appended to `out`.
void AppendEscapedXml(std::string& out, std::string_view text,
                      MarkHandling marks = MarkHandling::kRemove);

}  // namespace quire
