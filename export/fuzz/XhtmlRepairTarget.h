// What the XHTML repair fuzz target runs, shared with the test that replays
// its corpus (tests/data/fuzz/xhtml-repair/): any bytes as a book page,
// parsed into libxml2's tree, repaired and written as XHTML. The written
// page must be well-formed XML (however deep or broken the input), in UTF-8,
// with an XHTML root, and every id the page reports must be in it.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/XhtmlPage.h"
#include "support/HtmlCharacters.h"

namespace quire::fuzz {

// Links kept as they are, except those starting "drop", which go (the
// writer's other branch: a link without a target, a resource that is not
// exported). Like the exporter's, the URLs written hold no control
// characters (the writer keeps PageLinks' marks, which only the links
// make): those of the page are percent-encoded.
class KeepingLinks : public PageLinks {
 public:
  std::optional<std::string> Rewrite(std::string_view url, Use) override {
    if (url.substr(0, 4) == "drop") return std::nullopt;
    std::string out;
    for (const char c : url) {
      if (static_cast<unsigned char>(c) < 0x20) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[c & 15];
      } else {
        out += c;
      }
    }
    return out;
  }
  std::string RewriteCss(std::string_view css) override { return std::string(css); }
};

inline std::string CheckXhtmlRepair(std::string_view input) {
  const std::unique_ptr<HtmlPage> page = HtmlPage::Parse(input);
  KeepingLinks links;
  const XhtmlOutput output = page->WriteXhtml(links, "fallback");
  if (!IsValidUtf8(output.xhtml)) return "the XHTML is not UTF-8";
  // No depth limit: the export writes pages as deep as the book has them.
  xmlDoc* doc =
      xmlReadMemory(output.xhtml.data(), static_cast<int>(output.xhtml.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (doc == nullptr) return "the XHTML is not well-formed XML";
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> owned(doc, xmlFreeDoc);
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || root->ns == nullptr ||
      std::string_view(reinterpret_cast<const char*>(root->name)) != "html" ||
      std::string_view(reinterpret_cast<const char*>(root->ns->href)) !=
          "http://www.w3.org/1999/xhtml") {
    return "the root is not XHTML's html element";
  }
  for (const std::string& id : page->Ids()) {
    if (output.xhtml.find("id=\"" + EscapeXml(id) + "\"") == std::string::npos) {
      return "the reported id \"" + id + "\" is not in the page";
    }
  }
  return "";
}

}  // namespace quire::fuzz
