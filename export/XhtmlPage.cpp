#include "export/XhtmlPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "support/CaselessFind.h"

namespace quire {
namespace {

using Node = xmlNode;

std::string_view NameOf(const Node* node) {
  return node->name == nullptr ? std::string_view() : reinterpret_cast<const char*>(node->name);
}
bool IsElement(const Node* node) {
  return node->type == XML_ELEMENT_NODE;
}
bool IsElementNamed(const Node* node, std::string_view name) {
  return IsElement(node) && NameOf(node) == name;
}
const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

std::optional<std::string> AttributeOf(const Node* node, const char* name) {
  for (const xmlAttr* attribute = node->properties; attribute != nullptr;
       attribute = attribute->next) {
    if (std::strcmp(reinterpret_cast<const char*>(attribute->name), name) != 0) continue;
    std::string value;
    for (const Node* text = attribute->children; text != nullptr; text = text->next) {
      if (text->content != nullptr) value += reinterpret_cast<const char*>(text->content);
    }
    return value;
  }
  return std::nullopt;
}

// An attribute's value without a copy when it is one text node (as the
// parsers make it); otherwise put together in `scratch`.
std::string_view ValueOf(const xmlAttr* attribute, std::string& scratch) {
  const Node* text = attribute->children;
  if (text == nullptr) return {};
  if (text->next == nullptr && text->content != nullptr) {
    return reinterpret_cast<const char*>(text->content);
  }
  scratch.clear();
  for (; text != nullptr; text = text->next) {
    if (text->content != nullptr) scratch += reinterpret_cast<const char*>(text->content);
  }
  return scratch;
}

std::string TextContent(const Node* node) {
  std::string text;
  for (const Node* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content != nullptr) text += reinterpret_cast<const char*>(child->content);
    } else if (IsElement(child)) {
      text += TextContent(child);
    }
  }
  return text;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}
std::string CollapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : Trim(text)) {
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}
bool IsBlankText(const Node* node) {
  if (node->type != XML_TEXT_NODE) return false;
  const char* text = reinterpret_cast<const char*>(node->content);
  return text == nullptr || Trim(text).empty();
}
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}
bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// --- Tree edits ------------------------------------------------------------

// Sibling and child insertion that, unlike libxml2's own, never merges
// adjacent text nodes (which frees the inserted node under the caller).
void InsertBefore(Node* reference, Node* node) {
  xmlUnlinkNode(node);
  node->parent = reference->parent;
  node->prev = reference->prev;
  node->next = reference;
  if (reference->prev != nullptr) {
    reference->prev->next = node;
  } else if (reference->parent != nullptr) {
    reference->parent->children = node;
  }
  reference->prev = node;
}

void AppendChild(Node* parent, Node* node) {
  xmlUnlinkNode(node);
  node->parent = parent;
  node->next = nullptr;
  node->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = node;
  } else {
    parent->children = node;
  }
  parent->last = node;
}

void RemoveNode(Node* node) {
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

// Moves the children of `node` in its place and frees it; returns the first
// moved child, or the node's next sibling when it had none.
Node* Unwrap(Node* node) {
  Node* first = node->children;
  Node* next = node->next;
  while (node->children != nullptr) {
    InsertBefore(node, node->children);
  }
  RemoveNode(node);
  return first != nullptr ? first : next;
}

Node* NewElement(xmlDoc* doc, const char* name) {
  return xmlNewDocNode(doc, nullptr, X(name), nullptr);
}

// Wraps `first` .. `last` (siblings) in a new element.
Node* WrapRun(Node* first, Node* last, const char* name) {
  Node* wrapper = NewElement(first->doc, name);
  InsertBefore(first, wrapper);
  Node* node = first;
  while (true) {
    Node* next = node->next;
    AppendChild(wrapper, node);
    if (node == last) break;
    node = next;
  }
  return wrapper;
}

void AddStyle(Node* node, const std::string& declarations) {
  if (declarations.empty()) return;
  std::string style = declarations;
  if (auto existing = AttributeOf(node, "style"); existing && !Trim(*existing).empty()) {
    style += ";" + *existing;
  }
  xmlSetProp(node, X("style"), X(style.c_str()));
}

// --- Element and attribute tables -------------------------------------------

enum class ElementAction { kKeep, kRename, kUnwrap, kRemove, kEmbedded };

struct ElementRule {
  std::string_view name;
  ElementAction action;
  const char* replacement;  // kRename: the new name
  const char* style;        // kRename: declarations added
};

// Elements XHTML5 lacks, and what each becomes. Elements neither here nor
// in kHtmlElements are unwrapped.
constexpr std::array kElementRules = {
    ElementRule{"font", ElementAction::kRename, "span", ""},
    ElementRule{"center", ElementAction::kRename, "div", "text-align:center"},
    ElementRule{"big", ElementAction::kRename, "span", "font-size:larger"},
    ElementRule{"tt", ElementAction::kRename, "span", "font-family:monospace"},
    ElementRule{"strike", ElementAction::kRename, "s", ""},
    ElementRule{"acronym", ElementAction::kRename, "abbr", ""},
    ElementRule{"dir", ElementAction::kRename, "ul", ""},
    ElementRule{"menu", ElementAction::kRename, "ul", ""},
    ElementRule{"nobr", ElementAction::kRename, "span", "white-space:nowrap"},
    ElementRule{"blink", ElementAction::kRename, "span", ""},
    ElementRule{"marquee", ElementAction::kRename, "div", ""},
    ElementRule{"listing", ElementAction::kRename, "pre", ""},
    ElementRule{"xmp", ElementAction::kRename, "pre", ""},
    ElementRule{"plaintext", ElementAction::kRename, "pre", ""},
    ElementRule{"image", ElementAction::kRename, "img", ""},
    ElementRule{"layer", ElementAction::kRename, "div", ""},
    ElementRule{"ilayer", ElementAction::kRename, "span", ""},
    ElementRule{"multicol", ElementAction::kRename, "div", ""},
    ElementRule{"noscript", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"noembed", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"noframes", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"basefont", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"bgsound", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"spacer", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"base", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"isindex", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"keygen", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"frame", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"param", ElementAction::kRemove, nullptr, nullptr},
    ElementRule{"object", ElementAction::kEmbedded, nullptr, nullptr},
    ElementRule{"embed", ElementAction::kEmbedded, nullptr, nullptr},
    ElementRule{"applet", ElementAction::kEmbedded, nullptr, nullptr},
};

// The elements kept as they are, with the attributes each allows besides
// the global ones.
const std::unordered_map<std::string_view, std::string_view>& HtmlElements() {
  static const std::unordered_map<std::string_view, std::string_view> elements = {
      {"html", ""},
      {"head", ""},
      {"body", ""},
      {"title", ""},
      {"meta", " name content charset "},
      {"link", " href rel media hreflang type sizes crossorigin "},
      {"style", " media type "},
      {"script", " src type async defer crossorigin charset "},
      {"a", " href target download ping rel hreflang type "},
      {"abbr", ""},
      {"address", ""},
      {"area", " alt coords shape href target download ping rel hreflang type "},
      {"article", ""},
      {"aside", ""},
      {"audio", " src crossorigin preload autoplay mediagroup loop muted controls "},
      {"b", ""},
      {"bdi", ""},
      {"bdo", ""},
      {"blockquote", ""},
      {"br", ""},
      {"button",
       " autofocus disabled form formaction formenctype formmethod formnovalidate formtarget "
       "name type value "},
      {"canvas", " width height "},
      {"caption", ""},
      {"cite", ""},
      {"code", ""},
      {"col", " span "},
      {"colgroup", " span "},
      {"data", " value "},
      {"datalist", ""},
      {"dd", ""},
      {"del", " datetime "},
      {"details", " open "},
      {"dfn", ""},
      {"div", ""},
      {"dl", ""},
      {"dt", ""},
      {"em", ""},
      {"fieldset", " disabled form name "},
      {"figcaption", ""},
      {"figure", ""},
      {"footer", ""},
      {"form", " accept-charset action autocomplete enctype method name novalidate target "},
      {"h1", ""},
      {"h2", ""},
      {"h3", ""},
      {"h4", ""},
      {"h5", ""},
      {"h6", ""},
      {"header", ""},
      {"hgroup", ""},
      {"hr", ""},
      {"i", ""},
      {"iframe", " src name sandbox allowfullscreen width height "},
      {"img", " alt src crossorigin usemap ismap width height "},
      {"input",
       " accept alt autocomplete autofocus checked dirname disabled form formaction formenctype "
       "formmethod formnovalidate formtarget height list max maxlength min minlength multiple "
       "name pattern placeholder readonly required size src step type value width "},
      {"ins", " datetime "},
      {"kbd", ""},
      {"label", " for form "},
      {"legend", ""},
      {"li", " value "},
      {"main", ""},
      {"map", " name "},
      {"mark", ""},
      {"meter", " value min max low high optimum "},
      {"nav", ""},
      {"ol", " reversed start type "},
      {"optgroup", " disabled label "},
      {"option", " disabled label selected value "},
      {"output", " for form name "},
      {"p", ""},
      {"picture", ""},
      {"pre", ""},
      {"progress", " value max "},
      {"q", ""},
      {"rp", ""},
      {"rt", ""},
      {"ruby", ""},
      {"s", ""},
      {"samp", ""},
      {"section", ""},
      {"select", " autofocus disabled form multiple name required size "},
      {"small", ""},
      {"source", " src type media "},
      {"span", ""},
      {"strong", ""},
      {"sub", ""},
      {"summary", ""},
      {"sup", ""},
      {"table", ""},
      {"tbody", ""},
      {"td", " colspan rowspan headers "},
      {"template", ""},
      {"textarea",
       " autofocus cols dirname disabled form maxlength minlength name placeholder readonly "
       "required rows wrap "},
      {"tfoot", ""},
      {"th", " colspan rowspan headers scope abbr "},
      {"thead", ""},
      {"time", " datetime "},
      {"tr", ""},
      {"track", " kind src srclang label default "},
      {"u", ""},
      {"ul", ""},
      {"var", ""},
      {"video",
       " src crossorigin poster preload autoplay mediagroup loop muted controls width height "},
      {"wbr", ""},
      {"svg", ""},
      {"math", ""},
  };
  return elements;
}

bool AllowsAttribute(std::string_view allowed, std::string_view name) {
  for (std::size_t at = allowed.find(name); at != std::string_view::npos;
       at = allowed.find(name, at + 1)) {
    if (allowed[at - 1] == ' ' && allowed[at + name.size()] == ' ') return true;
  }
  return false;
}

constexpr std::array<std::string_view, 14> kVoidElements = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};
bool IsVoid(std::string_view name) {
  return std::find(kVoidElements.begin(), kVoidElements.end(), name) != kVoidElements.end();
}

// Flow content that phrasing content may not hold.
constexpr std::array<std::string_view, 30> kBlockElements = {
    "address",  "article",    "aside",  "blockquote", "details", "dialog", "div",  "dl",
    "fieldset", "figcaption", "figure", "footer",     "form",    "h1",     "h2",   "h3",
    "h4",       "h5",         "h6",     "header",     "hgroup",  "hr",     "main", "nav",
    "ol",       "p",          "pre",    "section",    "table",   "ul"};
bool IsBlockName(std::string_view name) {
  return std::find(kBlockElements.begin(), kBlockElements.end(), name) != kBlockElements.end();
}

// Elements whose content must be phrasing content.
constexpr std::array<std::string_view, 31> kPhrasingOnly = {
    "abbr", "b",    "bdi",   "bdo",  "cite",   "code", "data",  "dfn",  "em", "h1",  "h2",
    "h3",   "h4",   "h5",    "h6",   "i",      "kbd",  "label", "mark", "p",  "pre", "q",
    "s",    "samp", "small", "span", "strong", "sub",  "sup",   "u",    "var"};
bool IsPhrasingOnly(std::string_view name) {
  return std::find(kPhrasingOnly.begin(), kPhrasingOnly.end(), name) != kPhrasingOnly.end();
}

bool IsBlock(const Node* node) {
  if (!IsElement(node)) return false;
  if (IsBlockName(NameOf(node))) return true;
  // A link is as block as what it holds.
  if (NameOf(node) == "a") {
    for (const Node* child = node->children; child != nullptr; child = child->next) {
      if (IsBlock(child)) return true;
    }
  }
  return false;
}

bool IsLanguageTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  std::size_t part = 0;
  for (char c : tag) {
    if (c == '-') {
      if (part == 0) return false;
      part = 0;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    if (++part > 8) return false;
  }
  return part != 0;
}

bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  const char first = name.front();
  if (!((first >= 'a' && first <= 'z') || first == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

// A colour as CSS has it: HTML took "FF0000" for "#FF0000".
std::string CssColor(std::string_view value) {
  value = Trim(value);
  const bool hex =
      (value.size() == 6 || value.size() == 3) &&
      std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      });
  return hex ? "#" + std::string(value) : std::string(value);
}

// A length: "10" is pixels, "50%" stays; anything else is not one.
std::string CssLength(std::string_view value) {
  value = Trim(value);
  if (IsDigits(value)) return std::string(value) + "px";
  if (value.size() > 1 && value.back() == '%' && IsDigits(value.substr(0, value.size() - 1))) {
    return std::string(value);
  }
  if (value.size() > 2 && value.substr(value.size() - 2) == "px" &&
      IsDigits(value.substr(0, value.size() - 2))) {
    return std::string(value);
  }
  return {};
}

// Values go into a style attribute: nothing that ends a declaration.
std::string CssSafe(std::string_view value) {
  std::string out;
  for (char c : Trim(value)) {
    if (c != ';' && c != '{' && c != '}' && c != '<' && c != '>' && c != '\\') out += c;
  }
  return out;
}

std::string FontSize(std::string_view value) {
  static constexpr std::array<const char*, 7> kSizes = {"x-small", "small",    "medium",  "large",
                                                        "x-large", "xx-large", "xx-large"};
  value = Trim(value);
  int size = 3;
  if (value.empty()) return {};
  if (value.front() == '+' || value.front() == '-') {
    if (!IsDigits(value.substr(1))) return {};
    const int delta = value[1] - '0';
    size = value.front() == '+' ? 3 + delta : 3 - delta;
  } else {
    if (!IsDigits(value) || value.size() > 2) return {};
    size = std::stoi(std::string(value));
  }
  size = std::clamp(size, 1, 7);
  return kSizes[static_cast<std::size_t>(size - 1)];
}

// The CSS declarations for a presentational attribute, or nothing when it
// has no such form.
std::string PresentationalStyle(std::string_view element, std::string_view name,
                                std::string_view raw) {
  const std::string value = CssSafe(raw);
  const std::string lower = Lower(value);
  const bool embedded_like = element == "img" || element == "object" || element == "iframe" ||
                             element == "input" || element == "embed" || element == "applet" ||
                             element == "video" || element == "canvas";
  if (name == "bgcolor") return "background-color:" + CssColor(value);
  if (name == "background" && !value.empty()) return "background-image:url(\"" + value + "\")";
  if (name == "text" && element == "body") return "color:" + CssColor(value);
  if (name == "color") return "color:" + CssColor(value);
  if (name == "face") return "font-family:" + value;
  if (name == "size" && element == "font") {
    const std::string size = FontSize(value);
    return size.empty() ? std::string() : "font-size:" + size;
  }
  if (name == "size" && element == "hr") {
    const std::string length = CssLength(value);
    return length.empty() ? std::string() : "height:" + length;
  }
  if (name == "noshade") return "border-style:solid";
  if (name == "valign") return "vertical-align:" + lower;
  if (name == "nowrap") return "white-space:nowrap";
  if (name == "clear") return "clear:" + std::string(lower == "all" ? "both" : lower);
  if (name == "width" || name == "height") {
    const std::string length = CssLength(value);
    return length.empty() ? std::string() : std::string(name) + ":" + length;
  }
  if (name == "border") {
    const std::string length = CssLength(value.empty() ? "1" : value);
    if (length.empty()) return {};
    return length == "0px" ? "border:0" : "border:" + length + " solid";
  }
  if (name == "cellspacing") {
    const std::string length = CssLength(value);
    return length.empty() ? std::string() : "border-spacing:" + length;
  }
  if (name == "hspace" || name == "vspace") {
    const std::string length = CssLength(value);
    if (length.empty()) return {};
    return name == "hspace" ? "margin-left:" + length + ";margin-right:" + length
                            : "margin-top:" + length + ";margin-bottom:" + length;
  }
  if (element == "body") {
    static constexpr std::array<std::pair<std::string_view, const char*>, 6> kMargins = {{
        {"leftmargin", "margin-left"},
        {"rightmargin", "margin-right"},
        {"topmargin", "margin-top"},
        {"bottommargin", "margin-bottom"},
        {"marginwidth", "margin-left"},
        {"marginheight", "margin-top"},
    }};
    for (const auto& [attribute, property] : kMargins) {
      if (name != attribute) continue;
      const std::string length = CssLength(value);
      return length.empty() ? std::string() : std::string(property) + ":" + length;
    }
  }
  if (name == "type" && (element == "ul" || element == "li")) {
    static constexpr std::array<std::pair<std::string_view, const char*>, 8> kTypes = {{
        {"disc", "disc"},
        {"circle", "circle"},
        {"square", "square"},
        {"1", "decimal"},
        {"a", "lower-alpha"},
        {"A", "upper-alpha"},
        {"i", "lower-roman"},
        {"I", "upper-roman"},
    }};
    for (const auto& [type, style] : kTypes) {
      if (value == type || (type.size() > 1 && lower == type)) {
        return std::string("list-style-type:") + style;
      }
    }
    return {};
  }
  if (name == "frameborder" && value == "0") return "border:0";
  if (name == "align") {
    if (element == "table") {
      if (lower == "left" || lower == "right") return "float:" + lower;
      if (lower == "center") return "margin-left:auto;margin-right:auto";
      return {};
    }
    if (embedded_like) {
      if (lower == "left" || lower == "right") return "float:" + lower;
      if (lower == "top" || lower == "texttop") return "vertical-align:top";
      if (lower == "middle" || lower == "absmiddle" || lower == "center") {
        return "vertical-align:middle";
      }
      if (lower == "bottom" || lower == "absbottom" || lower == "baseline") {
        return "vertical-align:baseline";
      }
      return {};
    }
    if (element == "hr") {
      if (lower == "left") return "margin-left:0;margin-right:auto";
      if (lower == "right") return "margin-left:auto;margin-right:0";
      return "margin-left:auto;margin-right:auto";
    }
    if (element == "caption" && (lower == "top" || lower == "bottom"))
      return "caption-side:" + lower;
    if (lower == "left" || lower == "right" || lower == "center" || lower == "justify") {
      return "text-align:" + lower;
    }
    return {};
  }
  return {};
}

// Attributes whose value names ids of the same page.
constexpr std::array<std::string_view, 11> kIdReferenceAttributes = {"for",
                                                                     "headers",
                                                                     "list",
                                                                     "form",
                                                                     "aria-labelledby",
                                                                     "aria-describedby",
                                                                     "aria-controls",
                                                                     "aria-owns",
                                                                     "aria-flowto",
                                                                     "aria-activedescendant",
                                                                     "aria-details"};

bool IsBooleanAttribute(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kBoolean = {
      "checked",  "disabled",  "selected",   "readonly",       "multiple",
      "ismap",    "defer",     "async",      "autoplay",       "controls",
      "loop",     "muted",     "hidden",     "open",           "reversed",
      "required", "autofocus", "novalidate", "formnovalidate", "allowfullscreen",
      "default",  "itemscope"};
  return std::find(kBoolean.begin(), kBoolean.end(), name) != kBoolean.end();
}

bool MustBeInteger(std::string_view element, std::string_view name) {
  if (name == "tabindex" || name == "colspan" || name == "rowspan" || name == "span" ||
      name == "start" || name == "maxlength" || name == "minlength" || name == "cols" ||
      name == "rows") {
    return true;
  }
  if (name == "value" && element == "li") return true;
  if (name == "size" && (element == "input" || element == "select")) return true;
  return name == "width" || name == "height";  // where they are allowed at all
}

std::string LastPathPart(std::string_view url) {
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  const std::size_t slash = url.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// --- Parsing -------------------------------------------------------------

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
  if (!declared.empty()) return declared;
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
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | XML_PARSE_HUGE;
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

// --- Repairs -------------------------------------------------------------

struct RepairContext {
  bool in_link = false;
  bool in_form = false;
};

class Repairer {
 public:
  Repairer(xmlDoc* doc, std::unordered_set<std::string>& ids, std::string& head_css)
      : doc_(doc), ids_(ids), head_css_(head_css) {}

  // Returns the node to visit after `node`.
  Node* Visit(Node* node, RepairContext context);

 private:
  Node* ReplaceEmbedded(Node* node);
  void ConvertAttributes(Node* node, std::string_view original_name, std::string& cell_style);
  void FixChildren(Node* node, const std::string& cell_style);
  std::string UniqueId(std::string id);

  xmlDoc* doc_;
  std::unordered_set<std::string>& ids_;
  std::string& head_css_;
};

std::string Repairer::UniqueId(std::string id) {
  for (char& c : id) {
    if (IsSpace(c)) c = '_';
  }
  if (ids_.insert(id).second) return id;
  for (int n = 2;; ++n) {
    std::string candidate = id + "-" + std::to_string(n);
    if (ids_.insert(candidate).second) return candidate;
  }
}

Node* Repairer::ReplaceEmbedded(Node* node) {
  const std::string_view name = NameOf(node);
  std::string source;
  bool flash = false;
  auto consider = [&](std::string_view url, std::string_view type) {
    const std::string lower = Lower(url);
    if (lower.find(".swf") != std::string::npos || Lower(type).find("flash") != std::string::npos) {
      flash = true;
    }
    if (source.empty() && !Trim(url).empty()) source = LastPathPart(Trim(url));
  };
  const std::string type = AttributeOf(node, "type").value_or("");
  const std::string classid = Lower(AttributeOf(node, "classid").value_or(""));
  if (classid.find("d27cdb6e") != std::string::npos) flash = true;
  if (name == "embed") consider(AttributeOf(node, "src").value_or(""), type);
  if (name == "object") consider(AttributeOf(node, "data").value_or(""), type);
  if (name == "applet") consider(AttributeOf(node, "code").value_or(""), "");
  bool has_fallback = false;
  for (Node* child = node->children; child != nullptr; child = child->next) {
    if (IsElementNamed(child, "param")) {
      const std::string param = Lower(AttributeOf(child, "name").value_or(""));
      if (param == "movie" || param == "src" || param == "filename") {
        consider(AttributeOf(child, "value").value_or(""), "");
      }
    } else if (IsElementNamed(child, "embed")) {
      consider(AttributeOf(child, "src").value_or(""), AttributeOf(child, "type").value_or(""));
    } else if (IsElement(child) || !IsBlankText(child)) {
      has_fallback = child->type == XML_TEXT_NODE || IsElement(child) ? true : has_fallback;
    }
  }
  if (has_fallback) {
    for (Node* child = node->children; child != nullptr;) {
      Node* next = child->next;
      if (IsElementNamed(child, "param") || IsElementNamed(child, "embed")) RemoveNode(child);
      child = next;
    }
    return Unwrap(node);
  }
  const std::string note = std::string("[") + (flash ? "Flash movie" : "Embedded object") +
                           (source.empty() ? "" : ": " + source) + "]";
  Node* span = NewElement(doc_, "span");
  xmlSetProp(span, X("class"), X("quire-movie"));
  xmlAddChild(span, xmlNewDocText(doc_, X(note.c_str())));
  InsertBefore(node, span);
  RemoveNode(node);
  return span->next;
}

void Repairer::ConvertAttributes(Node* node, std::string_view original_name,
                                 std::string& cell_style) {
  if (node->properties == nullptr) return;
  // Presentational attributes are read as the element they were written on.
  const std::string element(original_name);
  std::string scratch;
  const auto& elements = HtmlElements();
  const auto found = elements.find(NameOf(node));
  const std::string_view allowed = found == elements.end() ? std::string_view() : found->second;

  std::vector<std::pair<std::string, std::string>> kept;
  std::string style;
  std::string anchor_name;
  bool has_id = false;
  for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    const std::string name = Lower(reinterpret_cast<const char*>(attribute->name));
    std::string value(ValueOf(attribute, scratch));
    const bool valueless = attribute->children == nullptr;
    if (name == "xml:lang" || name == "lang") {
      if (IsLanguageTag(Trim(value))) kept.emplace_back(name, std::string(Trim(value)));
      continue;
    }
    if (!IsXmlName(name)) continue;
    if (name == "id") {
      if (!Trim(value).empty() && !has_id) {
        kept.emplace_back(name, UniqueId(std::string(Trim(value))));
        has_id = true;
      }
      continue;
    }
    if (name == "class" || name == "style" || name == "title" || name == "accesskey" ||
        name == "role" || name.rfind("on", 0) == 0 || name.rfind("aria-", 0) == 0 ||
        (name.rfind("data-", 0) == 0 && name.size() > 5)) {
      if (name == "style") {
        style += (style.empty() ? "" : ";") + value;
      } else {
        kept.emplace_back(name, value);
      }
      continue;
    }
    if (name == "dir") {
      const std::string lower = Lower(Trim(value));
      if (lower == "ltr" || lower == "rtl" || lower == "auto") kept.emplace_back(name, lower);
      continue;
    }
    if (name == "tabindex" || name == "hidden" || name == "spellcheck" || name == "translate" ||
        name == "draggable" || name == "contenteditable") {
      if (name == "tabindex" && !IsDigits(Trim(value))) continue;
      kept.emplace_back(name, valueless ? name : value);
      continue;
    }
    if (name == "name" && element == "a") {
      anchor_name = std::string(Trim(value));
      continue;
    }
    if (AllowsAttribute(allowed, name)) {
      if (MustBeInteger(element, name) && !IsDigits(Trim(value))) {
        const std::string css = PresentationalStyle(element, name, value);
        if (!css.empty()) style = css + (style.empty() ? "" : ";" + style);
        continue;
      }
      if (name == "shape") {
        const std::string lower = Lower(Trim(value));
        value = lower == "circ"        ? "circle"
                : lower == "polygon"   ? "poly"
                : lower == "rectangle" ? "rect"
                                       : lower;
      }
      kept.emplace_back(name, valueless && IsBooleanAttribute(name) ? name : value);
      continue;
    }
    if (element == "table" && name == "cellpadding") {
      const std::string length = CssLength(value);
      if (!length.empty()) cell_style += "padding:" + length + ";";
      continue;
    }
    if (element == "table" && name == "border") {
      const std::string length = CssLength(value.empty() ? "1" : value);
      if (!length.empty() && length != "0px") cell_style += "border:1px solid;";
    }
    if (element == "body" && (name == "link" || name == "vlink" || name == "alink")) {
      const char* selector = name == "link" ? "a:link" : name == "vlink" ? "a:visited" : "a:active";
      head_css_ += std::string(selector) + "{color:" + CssColor(CssSafe(value)) + "}\n";
      continue;
    }
    const std::string css = PresentationalStyle(element, name, value);
    if (!css.empty()) style = css + (style.empty() ? "" : ";" + style);
  }
  if (!anchor_name.empty() && !has_id) kept.emplace_back("id", UniqueId(anchor_name));

  // Most elements keep their attributes as they are: no new list then.
  const xmlAttr* original = node->properties;
  bool same = true;
  for (const auto& [name, value] : kept) {
    if (original == nullptr || name != reinterpret_cast<const char*>(original->name) ||
        original->children == nullptr || value != ValueOf(original, scratch)) {
      same = false;
      break;
    }
    original = original->next;
  }
  if (same && style.empty()) same = original == nullptr;
  if (same && !style.empty()) {
    same = original != nullptr &&
           std::string_view("style") == reinterpret_cast<const char*>(original->name) &&
           original->next == nullptr && style == ValueOf(original, scratch);
  }
  if (same) return;

  xmlFreePropList(node->properties);
  node->properties = nullptr;
  for (const auto& [name, value] : kept) xmlNewProp(node, X(name.c_str()), X(value.c_str()));
  if (!Trim(style).empty()) xmlNewProp(node, X("style"), X(style.c_str()));
}

bool InList(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Wraps every run of children for which `stray` holds in a new `wrapper`.
template <typename Predicate>
void WrapStrayRuns(Node* parent, const char* wrapper, Predicate stray) {
  Node* child = parent->children;
  while (child != nullptr) {
    if (!stray(child)) {
      child = child->next;
      continue;
    }
    Node* last = child;
    while (last->next != nullptr && (stray(last->next) || IsBlankText(last->next)))
      last = last->next;
    Node* wrapped = WrapRun(child, last, wrapper);
    child = wrapped->next;
  }
}

void Repairer::FixChildren(Node* node, const std::string& cell_style) {
  const std::string_view name = NameOf(node);
  // Children that belong only in another parent become divisions.
  for (Node* child = node->children; child != nullptr; child = child->next) {
    if (!IsElement(child)) continue;
    const std::string_view child_name = NameOf(child);
    const bool stray =
        (child_name == "li" && !InList(name, {"ul", "ol"})) ||
        (InList(child_name, {"dt", "dd"}) && name != "dl" && name != "div") ||
        (InList(child_name, {"td", "th"}) &&
         !InList(name, {"tr", "table", "tbody", "thead", "tfoot"})) ||
        (child_name == "tr" && !InList(name, {"table", "tbody", "thead", "tfoot"})) ||
        (InList(child_name, {"tbody", "thead", "tfoot", "caption", "colgroup"}) &&
         name != "table") ||
        (child_name == "col" && !InList(name, {"colgroup", "table"})) ||
        (InList(child_name, {"option", "optgroup"}) &&
         !InList(name, {"select", "datalist", "optgroup"})) ||
        (child_name == "legend" && name != "fieldset") ||
        (InList(child_name, {"figcaption"}) && name != "figure") ||
        (child_name == "summary" && name != "details") ||
        (InList(child_name, {"rt", "rp"}) && name != "ruby") ||
        (child_name == "source" && !InList(name, {"audio", "video", "picture"})) ||
        (child_name == "track" && !InList(name, {"audio", "video"})) ||
        (InList(child_name, {"html", "head", "body"}));
    if (stray)
      xmlNodeSetName(
          child, X(child_name == "col" || child_name == "track" || child_name == "source" ? "span"
                                                                                          : "div"));
  }
  auto is_stray_text = [](const Node* child) {
    return (child->type == XML_TEXT_NODE && !IsBlankText(child));
  };
  if (name == "ul" || name == "ol") {
    WrapStrayRuns(node, "li", [&](const Node* child) {
      return is_stray_text(child) ||
             (IsElement(child) && !InList(NameOf(child), {"li", "script", "template"}));
    });
  } else if (name == "dl") {
    WrapStrayRuns(node, "dd", [&](const Node* child) {
      return is_stray_text(child) ||
             (IsElement(child) &&
              !InList(NameOf(child), {"dt", "dd", "div", "script", "template"}));
    });
  } else if (name == "table") {
    // Cells straight in the table get a row; anything else moves before it.
    WrapStrayRuns(node, "tr", [](const Node* child) {
      return IsElement(child) && InList(NameOf(child), {"td", "th"});
    });
    for (Node* child = node->children; child != nullptr;) {
      Node* next = child->next;
      const bool allowed =
          !IsElement(child) ? !is_stray_text(child)
                            : InList(NameOf(child), {"caption", "colgroup", "col", "thead", "tbody",
                                                     "tfoot", "tr", "script", "template"});
      if (!allowed) {
        if (IsElementNamed(child, "form")) {
          next = Unwrap(child);
          continue;
        }
        InsertBefore(node, child);
      }
      child = next;
    }
    for (Node* child = node->children; child != nullptr; child = child->next) {
      if (IsElementNamed(child, "col")) xmlNodeSetName(child, X("colgroup"));
    }
  } else if (InList(name, {"tbody", "thead", "tfoot"})) {
    WrapStrayRuns(node, "tr", [&](const Node* child) {
      return is_stray_text(child) ||
             (IsElement(child) && !InList(NameOf(child), {"tr", "script", "template"}));
    });
  } else if (name == "tr") {
    WrapStrayRuns(node, "td", [&](const Node* child) {
      return is_stray_text(child) ||
             (IsElement(child) && !InList(NameOf(child), {"td", "th", "script", "template"}));
    });
  } else if (name == "colgroup") {
    for (Node* child = node->children; child != nullptr;) {
      Node* next = child->next;
      if (!IsElementNamed(child, "col") && !IsBlankText(child)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
      child = next;
    }
  }
  if (name == "table" && !cell_style.empty()) {
    for (Node* part = node->children; part != nullptr; part = part->next) {
      std::vector<Node*> rows;
      if (IsElementNamed(part, "tr")) rows.push_back(part);
      if (IsElement(part) && InList(NameOf(part), {"tbody", "thead", "tfoot"})) {
        for (Node* row = part->children; row != nullptr; row = row->next) {
          if (IsElementNamed(row, "tr")) rows.push_back(row);
        }
      }
      for (Node* row : rows) {
        for (Node* cell = row->children; cell != nullptr; cell = cell->next) {
          if (IsElementNamed(cell, "td") || IsElementNamed(cell, "th")) AddStyle(cell, cell_style);
        }
      }
    }
  }
  // Phrasing content holding a block becomes a division.
  if (IsPhrasingOnly(name)) {
    bool has_block = false;
    for (Node* child = node->children; child != nullptr && !has_block; child = child->next) {
      has_block = IsBlock(child);
    }
    if (has_block) {
      if (name == "pre") AddStyle(node, "white-space:pre");
      if (name.size() == 2 && name[0] == 'h') AddStyle(node, "font-weight:bold");
      xmlNodeSetName(node, X("div"));
    }
  }
}

Node* Repairer::Visit(Node* node, RepairContext context) {
  Node* next = node->next;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) return next;
  if (!IsElement(node)) {
    RemoveNode(node);  // comments, processing instructions, document types
    return next;
  }
  std::string name(NameOf(node));
  const std::string original_name = name;
  if (name == "svg" || name == "math") {
    // Foreign content keeps its own rules; only its ids are counted.
    return next;
  }
  for (const ElementRule& rule : kElementRules) {
    if (rule.name != name) continue;
    switch (rule.action) {
      case ElementAction::kRemove:
        RemoveNode(node);
        return next;
      case ElementAction::kEmbedded:
        return ReplaceEmbedded(node);
      case ElementAction::kRename:
        xmlNodeSetName(node, X(rule.replacement));
        AddStyle(node, rule.style);
        name = rule.replacement;
        break;
      default:
        break;
    }
    break;
  }
  if (HtmlElements().count(name) == 0) return Unwrap(node);
  if ((name == "a" && context.in_link) || (name == "form" && context.in_form)) return Unwrap(node);
  if (name == "a") context.in_link = true;
  if (name == "form") context.in_form = true;

  std::string cell_style;
  ConvertAttributes(node, original_name, cell_style);
  for (Node* child = node->children; child != nullptr;) child = Visit(child, context);
  FixChildren(node, cell_style);
  return node->next;
}

void CollectForeignIds(const Node* node, std::unordered_set<std::string>& ids) {
  for (const Node* child = node->children; child != nullptr; child = child->next) {
    if (!IsElement(child)) continue;
    if (auto id = AttributeOf(child, "id")) ids.insert(*id);
    CollectForeignIds(child, ids);
  }
}

void CollectFrames(const Node* node, std::vector<std::string>& frames) {
  for (const Node* child = node->children; child != nullptr; child = child->next) {
    if (!IsElement(child)) continue;
    if (NameOf(child) == "frame") {
      if (auto source = AttributeOf(child, "src"); source && !Trim(*source).empty()) {
        frames.push_back(*source);
      }
    }
    CollectFrames(child, frames);
  }
}

Node* FindElement(Node* node, std::string_view name) {
  for (Node* child = node->children; child != nullptr; child = child->next) {
    if (!IsElement(child)) continue;
    if (NameOf(child) == name) return child;
    if (Node* found = FindElement(child, name)) return found;
  }
  return nullptr;
}

// --- Writing -------------------------------------------------------------

class Writer {
 public:
  Writer(const HtmlPage& page, PageLinks& links, XhtmlOutput& output)
      : page_(page), links_(links), output_(output), out_(output.xhtml) {}

  void Element(const Node* node);
  void Children(const Node* node);
  void Foreign(const Node* node, bool root);
  void Text(const Node* node);
  void FramesetNote();

 private:
  bool WriteAttributes(const Node* node, std::string_view name);
  void Attribute(std::string_view name, std::string_view value,
                 MarkHandling marks = MarkHandling::kRemove);

  const HtmlPage& page_;
  PageLinks& links_;
  XhtmlOutput& output_;
  std::string& out_;
  bool in_style_ = false;
};

void Writer::Text(const Node* node) {
  if (node->content == nullptr) return;
  const std::string_view text = reinterpret_cast<const char*>(node->content);
  if (in_style_) {
    AppendEscapedXml(out_, links_.RewriteCss(text));
  } else {
    AppendEscapedXml(out_, text);
  }
}

void Writer::Children(const Node* node) {
  for (const Node* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      Text(child);
    } else if (IsElement(child)) {
      Element(child);
    }
  }
}

// SVG's mixed-case names, which the HTML parser lower-cased.
std::string ForeignName(std::string_view name) {
  static constexpr std::array<std::string_view, 60> kNames = {"viewBox",
                                                              "preserveAspectRatio",
                                                              "gradientUnits",
                                                              "gradientTransform",
                                                              "patternUnits",
                                                              "patternContentUnits",
                                                              "patternTransform",
                                                              "clipPathUnits",
                                                              "maskUnits",
                                                              "maskContentUnits",
                                                              "markerWidth",
                                                              "markerHeight",
                                                              "markerUnits",
                                                              "refX",
                                                              "refY",
                                                              "stdDeviation",
                                                              "textLength",
                                                              "lengthAdjust",
                                                              "startOffset",
                                                              "spreadMethod",
                                                              "baseFrequency",
                                                              "numOctaves",
                                                              "primitiveUnits",
                                                              "filterUnits",
                                                              "pathLength",
                                                              "kernelMatrix",
                                                              "tableValues",
                                                              "attributeName",
                                                              "attributeType",
                                                              "repeatCount",
                                                              "repeatDur",
                                                              "calcMode",
                                                              "keyTimes",
                                                              "keySplines",
                                                              "keyPoints",
                                                              "xChannelSelector",
                                                              "yChannelSelector",
                                                              "diffuseConstant",
                                                              "specularExponent",
                                                              "specularConstant",
                                                              "surfaceScale",
                                                              "linearGradient",
                                                              "radialGradient",
                                                              "clipPath",
                                                              "textPath",
                                                              "foreignObject",
                                                              "feGaussianBlur",
                                                              "feOffset",
                                                              "feBlend",
                                                              "feColorMatrix",
                                                              "feComposite",
                                                              "feFlood",
                                                              "feMerge",
                                                              "feMergeNode",
                                                              "feImage",
                                                              "feTurbulence",
                                                              "animateTransform",
                                                              "animateMotion",
                                                              "glyphRef",
                                                              "altGlyph"};
  for (std::string_view known : kNames) {
    if (known.size() == name.size() && Lower(known) == name) return std::string(known);
  }
  return std::string(name);
}

void Writer::Foreign(const Node* node, bool root) {
  const std::string name = ForeignName(NameOf(node));
  out_ += "<" + name;
  if (root && name == "svg") {
    out_ += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    output_.svg = true;
  } else if (root) {
    out_ += " xmlns=\"http://www.w3.org/1998/Math/MathML\"";
    output_.mathml = true;
  }
  std::unordered_set<std::string> seen;
  for (const xmlAttr* attribute = node->properties; attribute != nullptr;
       attribute = attribute->next) {
    std::string attribute_name = reinterpret_cast<const char*>(attribute->name);
    if (attribute_name.rfind("xmlns", 0) == 0) continue;
    const bool xlink = attribute_name.rfind("xlink:", 0) == 0;
    if (attribute_name.find(':') != std::string::npos && !xlink && attribute_name != "xml:lang" &&
        attribute_name != "xml:space") {
      continue;
    }
    if (!xlink && !IsXmlName(attribute_name) && attribute_name.find(':') == std::string::npos) {
      continue;
    }
    if (!seen.insert(attribute_name).second) continue;
    std::string value = AttributeOf(node, attribute_name.c_str()).value_or("");
    if ((attribute_name == "href" || attribute_name == "xlink:href") && !value.empty() &&
        value.front() != '#') {
      const auto rewritten = links_.Rewrite(
          value, name == "a" ? PageLinks::Use::kHyperlink : PageLinks::Use::kResource);
      if (!rewritten) continue;
      value = *rewritten;
    }
    if (attribute_name.rfind("on", 0) == 0) output_.scripted = true;
    out_ += " " + ForeignName(attribute_name) + "=\"" + EscapeXml(value) + "\"";
  }
  out_ += ">";
  for (const Node* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      Text(child);
    } else if (IsElement(child)) {
      const std::string_view child_name = NameOf(child);
      if (child_name == "script") output_.scripted = true;
      Foreign(child, false);
    }
  }
  out_ += "</" + name + ">";
}

void Writer::Attribute(std::string_view name, std::string_view value, MarkHandling marks) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendEscapedXml(out_, value, marks);
  out_ += '"';
}

bool Writer::WriteAttributes(const Node* node, std::string_view name) {
  std::string scratch;
  std::string changed;
  for (const xmlAttr* attribute = node->properties; attribute != nullptr;
       attribute = attribute->next) {
    const std::string_view attribute_name = reinterpret_cast<const char*>(attribute->name);
    std::string_view value = ValueOf(attribute, scratch);
    const bool hyperlink = (name == "a" || name == "area") && attribute_name == "href";
    const bool resource =
        (attribute_name == "src" &&
         InList(name, {"img", "input", "script", "audio", "video", "source", "track"})) ||
        (attribute_name == "href" && name == "link") || (attribute_name == "poster");
    if (hyperlink || resource || (attribute_name == "src" && name == "iframe")) {
      const auto rewritten = links_.Rewrite(value, hyperlink  ? PageLinks::Use::kHyperlink
                                                   : resource ? PageLinks::Use::kResource
                                                              : PageLinks::Use::kFrame);
      if (!rewritten) {
        if (attribute_name == "poster") continue;
        return false;
      }
      Attribute(attribute_name, *rewritten, MarkHandling::kKeep);
      continue;
    } else if (attribute_name == "action") {
      const auto rewritten = links_.Rewrite(value, PageLinks::Use::kHyperlink);
      if (!rewritten) continue;
      changed = *rewritten;
      value = changed;
    } else if (attribute_name == "style") {
      changed = links_.RewriteCss(value);
      value = changed;
    } else if (std::find(kIdReferenceAttributes.begin(), kIdReferenceAttributes.end(),
                         attribute_name) != kIdReferenceAttributes.end()) {
      std::string kept;
      std::size_t start = 0;
      const std::string_view all = value;
      while (start < all.size()) {
        while (start < all.size() && IsSpace(all[start])) ++start;
        std::size_t end = start;
        while (end < all.size() && !IsSpace(all[end])) ++end;
        const std::string token(all.substr(start, end - start));
        if (!token.empty() && page_.Ids().count(token) != 0)
          kept += (kept.empty() ? "" : " ") + token;
        start = end;
      }
      if (kept.empty()) continue;
      changed = std::move(kept);
      value = changed;
    } else if (attribute_name.substr(0, 2) == "on") {
      output_.scripted = true;
    }
    Attribute(attribute_name, value);
    if (attribute_name == "lang" && name == "html") Attribute("xml:lang", value);
  }
  return true;
}

void Writer::Element(const Node* node) {
  const std::string_view name = NameOf(node);
  if (name == "svg" || name == "math") {
    Foreign(node, true);
    return;
  }
  if (name == "script" || name == "form") output_.scripted = true;
  const std::size_t start = out_.size();
  out_ += '<';
  out_ += name;
  if (!WriteAttributes(node, name)) {
    out_.resize(start);
    if (name == "a" || name == "area") {
      // The link goes; its text and its id stay.
      if (name == "area") return;
      out_ += "<span";
      for (const char* kept : {"id", "class", "style", "title", "lang", "dir"}) {
        if (auto value = AttributeOf(node, kept)) {
          out_ += std::string(" ") + kept + "=\"" + EscapeXml(*value) + "\"";
        }
      }
      out_ += ">";
      Children(node);
      out_ += "</span>";
    } else if (name == "img") {
      out_ += EscapeXml(AttributeOf(node, "alt").value_or(""));
    }
    return;
  }
  if (name == "img" && !AttributeOf(node, "alt")) out_ += " alt=\"\"";
  if (IsVoid(name)) {
    out_ += "/>";
    return;
  }
  out_ += '>';
  const bool style = name == "style";
  if (style) in_style_ = true;
  Children(node);
  if (style) in_style_ = false;
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void Writer::FramesetNote() {
  out_ += "<body><p>This page shows frames:</p><ul>";
  for (const std::string& frame : page_.Frames()) {
    out_ += "<li>";
    const auto rewritten = links_.Rewrite(frame, PageLinks::Use::kFrame);
    const std::string label = EscapeXml(LastPathPart(Trim(frame)));
    if (rewritten) {
      out_ += "<a href=\"" + EscapeXml(*rewritten, MarkHandling::kKeep) + "\">" + label + "</a>";
    } else {
      out_ += label;
    }
    out_ += "</li>";
  }
  out_ += "</ul></body>";
}

constexpr std::string_view kXhtmlStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n";

}  // namespace

// --- HtmlPage ------------------------------------------------------------

void InitHtmlParser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::unique_ptr<HtmlPage> HtmlPage::Parse(std::string_view bytes) {
  InitHtmlParser();
  std::unique_ptr<HtmlPage> page(new HtmlPage());
  page->doc_ = ParseBytes(bytes);
  page->Repair();
  return page;
}

HtmlPage::~HtmlPage() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

void HtmlPage::Repair() {
  Node* html = xmlDocGetRootElement(doc_);
  if (html == nullptr || NameOf(html) != "html") {
    Node* root = NewElement(doc_, "html");
    if (html != nullptr) {
      xmlUnlinkNode(html);
      xmlDocSetRootElement(doc_, root);
      xmlAddChild(root, html);
    } else {
      xmlDocSetRootElement(doc_, root);
    }
    html = root;
  }
  // Anything beside the root (comments, a document type) goes.
  for (Node* node = doc_->children; node != nullptr;) {
    Node* next = node->next;
    if (node != html) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
  // The parser puts a frameset beside the head, where the body would be.
  Node* frameset = nullptr;
  for (Node* child = html->children; child != nullptr && frameset == nullptr; child = child->next) {
    if (IsElementNamed(child, "frameset")) frameset = child;
  }
  if (frameset != nullptr) {
    frameset_ = true;
    CollectFrames(frameset, frames_);
    RemoveNode(frameset);
  }

  // The title and the language are read before the repairs move things.
  Node* title = nullptr;
  for (Node* child = html->children; child != nullptr && title == nullptr; child = child->next) {
    if (!IsElementNamed(child, "head")) continue;
    for (Node* item = child->children; item != nullptr && title == nullptr; item = item->next) {
      if (IsElementNamed(item, "title")) title = item;
    }
  }
  if (title == nullptr) title = FindElement(html, "title");
  if (title != nullptr) title_ = CollapseSpace(TextContent(title));
  for (const char* attribute : {"lang", "xml:lang"}) {
    if (auto language = AttributeOf(html, attribute); language && IsLanguageTag(Trim(*language))) {
      language_ = std::string(Trim(*language));
      break;
    }
  }

  Repairer repairer(doc_, ids_, head_css_);
  for (Node* child = html->children; child != nullptr;) child = repairer.Visit(child, {});

  // One head, then one body.
  Node* head = nullptr;
  Node* body = nullptr;
  for (Node* child = html->children; child != nullptr; child = child->next) {
    if (IsElementNamed(child, "head") && head == nullptr) head = child;
    if (IsElementNamed(child, "body") && body == nullptr) body = child;
  }
  if (head == nullptr) {
    head = NewElement(doc_, "head");
    if (html->children != nullptr) {
      InsertBefore(html->children, head);
    } else {
      AppendChild(html, head);
    }
  }
  if (body == nullptr) {
    body = NewElement(doc_, "body");
    AppendChild(html, body);
  }
  // Whatever else lies in the root belongs in the body, in order.
  for (Node* child = html->children; child != nullptr;) {
    Node* next = child->next;
    if (child != head && child != body) {
      xmlUnlinkNode(child);
      if (IsElementNamed(child, "head") || IsElementNamed(child, "body")) {
        while (child->children != nullptr) AppendChild(body, child->children);
        xmlFreeNode(child);
      } else if (body->children != nullptr && child->line < body->line) {
        InsertBefore(body->children, child);
      } else {
        AppendChild(body, child);
      }
    }
    child = next;
  }
  if (frameset_) {
    // The note is written in place of the frameset; nothing else shows.
    while (body->children != nullptr) RemoveNode(body->children);
  }
  // The head holds metadata only; style sheets found in the body move up.
  bool has_title = false;
  for (Node* child = head->children; child != nullptr;) {
    Node* next = child->next;
    const std::string_view name = IsElement(child) ? NameOf(child) : std::string_view();
    if (name == "title" && !has_title) {
      has_title = true;
    } else if (name == "meta") {
      const bool described = AttributeOf(child, "name") && AttributeOf(child, "content");
      if (!described) RemoveNode(child);
    } else if (name == "link" || name == "style" || name == "script" || name == "template") {
    } else if (IsBlankText(child)) {
    } else {
      xmlUnlinkNode(child);
      if (name == "title") {
        xmlFreeNode(child);
      } else if (body->children != nullptr) {
        InsertBefore(body->children, child);
      } else {
        AppendChild(body, child);
      }
    }
    child = next;
  }
  // One walk over the body: style sheets move to the head, and the ids
  // inside SVG and MathML (which the repairs leave alone) are counted.
  std::vector<Node*> moved;
  std::vector<Node*> pending = {body};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    for (Node* child = node->children; child != nullptr; child = child->next) {
      if (!IsElement(child)) continue;
      const std::string_view name = NameOf(child);
      if (name == "style" || name == "link" || name == "title" || name == "meta") {
        moved.push_back(child);
      } else if (name == "svg" || name == "math") {
        if (auto id = AttributeOf(child, "id")) ids_.insert(*id);
        CollectForeignIds(child, ids_);
      } else {
        pending.push_back(child);
      }
    }
  }
  for (Node* node : moved) {
    xmlUnlinkNode(node);
    const std::string_view name = NameOf(node);
    if (name == "title" || name == "meta") {
      xmlFreeNode(node);
    } else {
      AppendChild(head, node);
    }
  }
}

XhtmlOutput HtmlPage::WriteXhtml(PageLinks& links, std::string_view fallback_title) const {
  XhtmlOutput output;
  std::string& out = output.xhtml;
  out.reserve(4096);
  out += kXhtmlStart;
  const Node* html = xmlDocGetRootElement(doc_);
  Writer writer(*this, links, output);
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
  if (!language_.empty()) {
    out += " lang=\"" + EscapeXml(language_) + "\" xml:lang=\"" + EscapeXml(language_) + "\"";
  }
  out += ">";
  for (const Node* child = html->children; child != nullptr; child = child->next) {
    if (IsElementNamed(child, "head")) {
      out += "<head>";
      bool has_title = false;
      for (const Node* item = child->children; item != nullptr; item = item->next) {
        has_title = has_title || IsElementNamed(item, "title");
      }
      if (!has_title || title_.empty()) {
        out += "<title>" + EscapeXml(title_.empty() ? fallback_title : title_) + "</title>";
      }
      for (const Node* item = child->children; item != nullptr; item = item->next) {
        if (IsElementNamed(item, "title") && title_.empty()) continue;
        if (IsElement(item)) {
          writer.Element(item);
        } else if (item->type == XML_TEXT_NODE) {
          writer.Text(item);
        }
      }
      if (!head_css_.empty()) out += "<style>" + EscapeXml(head_css_) + "</style>";
      out += "</head>";
    } else if (IsElementNamed(child, "body")) {
      if (frameset_) {
        writer.FramesetNote();
      } else {
        writer.Element(child);
      }
    }
  }
  out += "</html>\n";
  return output;
}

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
  if (!needed) return std::string(svg);
  xmlDoc* doc =
      xmlReadMemory(svg.data(), static_cast<int>(std::min<std::size_t>(svg.size(), 0x7FFFFFFF)),
                    nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return std::string(svg);
  bool changed = false;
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

std::string PictureAsXhtml(std::string_view href, std::string_view title) {
  std::string out(kXhtmlStart);
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + EscapeXml(title) +
         "</title></head><body><div><img src=\"" + EscapeXml(href) + "\" alt=\"" +
         EscapeXml(title) + "\"/></div></body></html>\n";
  return out;
}

std::string TextAsXhtml(std::string_view text, std::string_view title) {
  std::string out(kXhtmlStart);
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + EscapeXml(title) +
         "</title></head><body><pre>";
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
