// XhtmlRepair: what makes a page parsed by libxml2's HTML parser fit
// XHTML, from the page alone. Presentational attributes become inline CSS,
// obsolete elements become their modern equivalents or are unwrapped,
// elements XHTML forbids go, Flash and other embedded objects give way to
// their fallback content (or a short note), anchors' names become ids and
// duplicate ids are renamed, content the HTML content model refuses (blocks
// inside inline elements, stray list or table content) is restructured,
// and the page ends as one <html> with one <head> (metadata only) and one
// <body>.
//
// No step recurses: pages of any depth are repaired with the heap, not the
// call stack. Internal to export/; one page on one thread at a time.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace quire::xhtml {

// What the repairs learn about a page, for the writer and the exporter.
struct PageFacts {
  std::unordered_set<std::string> ids;  // the ids links may lead to, all written
  std::string title;                    // the first <title>, space collapsed
  std::string language;                 // the <html> element's language
  std::vector<std::string> frames;      // a frameset's sources, in order
  bool frameset = false;
  std::string head_css;  // rules for body attributes without an inline form
};

// Repairs the parsed page `doc` in place and fills `facts`.
void RepairPage(xmlDoc* doc, PageFacts& facts);

}  // namespace quire::xhtml
