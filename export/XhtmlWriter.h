// XhtmlWriter: a repaired page written as an XHTML content document. What
// needs the whole book is asked of PageLinks: every URL is written as it
// says, and references to ids the page lacks are dropped. SVG and MathML
// are written in their own namespaces, with SVG's mixed-case names
// restored.
//
// The writer keeps its own stack of open elements: pages of any depth are
// written without recursion. Internal to export/; one page on one thread
// at a time.
#pragma once

#include <libxml/tree.h>

#include <string_view>

#include "export/XhtmlPage.h"
#include "export/XhtmlRepair.h"

namespace quire::xhtml {

// How every generated document starts.
inline constexpr std::string_view kXhtmlStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n";

// The page `doc` (repaired by RepairPage, which filled `facts`) as XHTML;
// `fallback_title` serves when the page has no title. `expected_size`, the
// size of the page as read, reserves the output once instead of growing it
// step by step.
XhtmlOutput WriteXhtmlPage(const xmlDoc* doc, const PageFacts& facts, PageLinks& links,
                           std::string_view fallback_title, std::size_t expected_size = 0);

}  // namespace quire::xhtml
