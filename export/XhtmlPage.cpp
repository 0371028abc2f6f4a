#include "export/XhtmlPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "export/XhtmlTree.h"
#include "export/XhtmlWriter.h"
#include "support/CaselessFind.h"

namespace quire {
namespace {

using xhtml::InsertBefore;
using xhtml::IsElement;
using xhtml::kXhtmlStart;
using xhtml::Lower;
using xhtml::NameOf;
using xhtml::Node;
using xhtml::X;

// Whether the parser can decode `name` (by its own decoders or iconv's). It
// reads a name it does not know as bytes passed on unchanged, which XML
// then refuses.
// Asked once per name and thread: finding a decoder may open iconv's.
bool ParserDecodes(const std::string& name) {
  thread_local std::unordered_map<std::string, bool> known;
  if (const auto found = known.find(name); found != known.end()) return found->second;
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
  if (handler != nullptr) xmlCharEncCloseFunc(handler);
  // Page-declared names are few, but a hostile book may make up many.
  if (known.size() < 256) known.emplace(name, handler != nullptr);
  return handler != nullptr;
}

// The character set to read the page in, or nothing to let a byte order
// mark decide.
std::optional<std::string> PageEncoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string("UTF-8");
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return std::nullopt;
  std::string declared = Lower(DeclaredCharset(bytes));
  // Books written on Windows mean its code page when they say Latin-1.
  if (declared == "iso-8859-1" || declared == "latin1" || declared == "us-ascii" ||
      declared == "ascii") {
    declared = "windows-1252";
  }
  // Pages of that era often declare UTF-8 and hold the code page's bytes;
  // read as UTF-8 they would make bytes no XML parser takes.
  if ((declared == "utf-8" || declared == "utf8") && !IsValidUtf8(bytes)) return "windows-1252";
  if (!declared.empty() && ParserDecodes(declared)) return declared;
  return std::string(IsValidUtf8(bytes) ? "UTF-8" : "windows-1252");
}

// One parser context per thread, reused: making a context costs more than
// parsing a small page.
htmlParserCtxtPtr ThreadParserContext() {
  struct Deleter {
    void operator()(htmlParserCtxtPtr context) const { htmlFreeParserCtxt(context); }
  };
  thread_local std::unique_ptr<htmlParserCtxt, Deleter> context(htmlNewParserCtxt());
  return context.get();
}

xmlDoc* ParseBytes(std::string_view bytes) {
  // A byte order mark makes the page UTF-8 whatever it holds, as browsers
  // read it: bytes that are no UTF-8 show as replacement characters (the
  // parser would pass them on as they are).
  std::string repaired;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF" && !IsValidUtf8(bytes)) {
    repaired = PageTextToUtf8(bytes, "utf-8");
    bytes = repaired;
  }
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_COMPACT | XML_PARSE_HUGE;
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  const std::optional<std::string> encoding = PageEncoding(bytes);
  htmlParserCtxtPtr context = ThreadParserContext();
  xmlDoc* doc = nullptr;
  if (context != nullptr) {
    doc = htmlCtxtReadMemory(context, bytes.data(), size, nullptr,
                             encoding ? encoding->c_str() : nullptr, options);
    // A character set libxml2 does not know.
    if (doc == nullptr) {
      doc = htmlCtxtReadMemory(context, bytes.data(), size, nullptr, "windows-1252", options);
    }
  }
  if (doc == nullptr) doc = xmlNewDoc(X("1.0"));
  return doc;
}

}  // namespace

void InitHtmlParser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::unique_ptr<HtmlPage> HtmlPage::Parse(std::string_view bytes) {
  InitHtmlParser();
  std::unique_ptr<HtmlPage> page(new HtmlPage());
  page->doc_ = ParseBytes(bytes);
  page->source_size_ = bytes.size();
  xhtml::RepairPage(page->doc_, page->facts_);
  return page;
}

HtmlPage::~HtmlPage() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

XhtmlOutput HtmlPage::WriteXhtml(PageLinks& links, std::string_view fallback_title) const {
  return xhtml::WriteXhtmlPage(doc_, facts_, links, fallback_title, source_size_);
}

namespace {

constexpr std::string_view kXIncludeNamespace = "http://www.w3.org/2001/XInclude";
constexpr std::string_view kEmptySvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";

// What an entity reference stands for once the document type is gone: an
// entity declared inside the file as its text, anything else (an external
// entity, a file or an address) as nothing. Never loaded.
std::string EntityText(xmlDoc* doc, const Node* reference) {
  const xmlEntity* entity = xmlGetDocEntity(doc, reference->name);
  if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY ||
      entity->content == nullptr) {
    return {};
  }
  return reinterpret_cast<const char*>(entity->content);
}

// The file with its document type (and with it every entity declaration
// and external DTD), its entity references and its XInclude elements
// removed, so that no reading system is led to read another file.
void RemoveOutsideReferences(xmlDoc* doc) {
  Node* root = xmlDocGetRootElement(doc);
  std::vector<Node*> removed;
  for (Node* node = root; node != nullptr;) {
    Node* current = node;
    node = xhtml::NextInSubtree(root, current);
    if (current->type == XML_ENTITY_REF_NODE) {
      const std::string text = EntityText(doc, current);
      if (!text.empty()) InsertBefore(current, xmlNewDocText(doc, X(text.c_str())));
      removed.push_back(current);
      continue;
    }
    if (!IsElement(current)) continue;
    if (current->ns != nullptr && current->ns->href != nullptr &&
        reinterpret_cast<const char*>(current->ns->href) == kXIncludeNamespace) {
      removed.push_back(current);
      node = xhtml::NextInSubtree(root, current, false);  // its content goes with it
      continue;
    }
    for (xmlAttr* attribute = current->properties; attribute != nullptr;
         attribute = attribute->next) {
      bool has_reference = false;
      for (const Node* part = attribute->children; part != nullptr; part = part->next) {
        has_reference = has_reference || part->type == XML_ENTITY_REF_NODE;
      }
      if (!has_reference) continue;
      std::string value;
      for (const Node* part = attribute->children; part != nullptr; part = part->next) {
        if (part->type == XML_ENTITY_REF_NODE) {
          value += EntityText(doc, part);
        } else if (part->content != nullptr) {
          value += reinterpret_cast<const char*>(part->content);
        }
      }
      // Replaces the value in place: the attribute list stays as it is.
      xmlSetNsProp(current, attribute->ns, attribute->name, X(value.c_str()));
    }
  }
  // Removed after the walk, which still follows their siblings.
  for (Node* node : removed) xhtml::RemoveNode(node);
  for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
    if (dtd == nullptr) continue;
    xmlUnlinkNode(reinterpret_cast<Node*>(dtd));
    xmlFreeDtd(dtd);
  }
  doc->intSubset = nullptr;
  doc->extSubset = nullptr;
}

}  // namespace

std::string RepairSvg(std::string_view svg) {
  InitHtmlParser();
  // Attributes SVG 1.1 requires, with the value that means what omitting
  // them meant to browsers.
  static constexpr std::array<std::array<const char*, 3>, 1> kRequired = {{
      {"stop", "offset", "0"},
  }};
  bool needed = false;
  for (const auto& row : kRequired) {
    needed = needed || FindIgnoringAsciiCase(svg, std::string("<") + row[0]) != std::string::npos;
  }
  // A document type can declare entities that stand for other files, or
  // name an external DTD; XInclude pulls in other files outright.
  const bool outside = FindIgnoringAsciiCase(svg, "<!doctype") != std::string::npos ||
                       FindIgnoringAsciiCase(svg, "<!entity") != std::string::npos ||
                       FindIgnoringAsciiCase(svg, "xinclude") != std::string::npos;
  if (!needed && !outside) return std::string(svg);
  // Neither entities substituted (XML_PARSE_NOENT would read external
  // ones) nor the DTD loaded nor the network used.
  xmlDoc* doc =
      xmlReadMemory(svg.data(), static_cast<int>(std::min<std::size_t>(svg.size(), 0x7FFFFFFF)),
                    nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return std::string(outside ? kEmptySvg : svg);
  bool changed = outside;
  if (outside) {
    const Node* root = xmlDocGetRootElement(doc);
    if (root == nullptr || (root->ns != nullptr && root->ns->href != nullptr &&
                            reinterpret_cast<const char*>(root->ns->href) == kXIncludeNamespace)) {
      xmlFreeDoc(doc);
      return std::string(kEmptySvg);
    }
    RemoveOutsideReferences(doc);
  }
  std::vector<Node*> pending;
  if (Node* root = xmlDocGetRootElement(doc)) pending.push_back(root);
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    for (const auto& row : kRequired) {
      if (NameOf(node) == row[0] && xmlHasProp(node, X(row[1])) == nullptr) {
        xmlSetProp(node, X(row[1]), X(row[2]));
        changed = true;
      }
    }
    for (Node* child = node->children; child != nullptr; child = child->next) {
      if (IsElement(child)) pending.push_back(child);
    }
  }
  std::string out(svg);
  if (changed) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &bytes, &size, "UTF-8");
    if (bytes != nullptr)
      out.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    xmlFree(bytes);
  }
  xmlFreeDoc(doc);
  return out;
}

std::string LanguageAttributes(std::string_view language) {
  if (language.empty()) return {};
  const std::string escaped = EscapeXml(language);
  return " lang=\"" + escaped + "\" xml:lang=\"" + escaped + "\"";
}

std::string PictureAsXhtml(std::string_view href, std::string_view title,
                           std::string_view language) {
  std::string out(kXhtmlStart);
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"" + LanguageAttributes(language) +
         "><head><title>" + EscapeXml(title) + "</title></head><body><div><img src=\"" +
         EscapeXml(href) + "\" alt=\"" + EscapeXml(title) + "\"/></div></body></html>\n";
  return out;
}

std::string TextAsXhtml(std::string_view text, std::string_view title, std::string_view language) {
  std::string out(kXhtmlStart);
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"" + LanguageAttributes(language) +
         "><head><title>" + EscapeXml(title) + "</title></head><body><pre>";
  out += EscapeXml(text);
  out += "</pre></body></html>\n";
  return out;
}

std::string EscapeXml(std::string_view text, MarkHandling marks) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  AppendEscapedXml(out, text, marks);
  return out;
}

void AppendEscapedXml(std::string& out, std::string_view text, MarkHandling marks) {
  // 1: escaped; 2: dropped (control characters); 3: look closer (0xEF).
  static const std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 2;
    table['\t'] = table['\n'] = table['\r'] = 0;
    table['&'] = table['<'] = table['>'] = table['"'] = 1;
    table[0xEF] = 3;
    return table;
  }();
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::uint8_t kind = kClass[c];
    if (kind == 0) continue;
    if (kind == 3) {
      // U+FFFE and U+FFFF are not characters.
      if (!(i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))) {
        continue;
      }
      out.append(text, run, i - run);
      i += 2;
      run = i + 1;
      continue;
    }
    if (kind == 2 && marks == MarkHandling::kKeep &&
        (c == static_cast<unsigned char>(PageLinks::kMarkStart) ||
         c == static_cast<unsigned char>(PageLinks::kMarkEnd))) {
      continue;
    }
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        break;
    }
  }
  out.append(text, run, text.size() - run);
}

}  // namespace quire
