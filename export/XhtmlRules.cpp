/*
 * Answers the repairs' questions about element and attribute names from constant tables: what an
 * obsolete element becomes, which attributes an element keeps, whether a name is void, block or
 * phrasing-only, and under which parents a child element may stand. Most name questions go through
 * FactsOf, which folds the rename, placement and content-class tables into one map built on first
 * use, so each question costs one hash probe. The other functions turn presentational attribute
 * values into CSS declarations and check or normalise attribute values and names. Only IsBlock
 * looks at a tree, and it only reads a node's children.
 */
#include "export/XhtmlRules.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "export/XhtmlTree.h"

namespace quire::xhtml {
namespace {

// Elements XHTML5 lacks, and what each becomes. Elements neither here nor
// in HtmlElements are unwrapped.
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
    // Most reading systems run no scripts: what a page shows without them
    // is what its readers see.
    ElementRule{"noscript", ElementAction::kUnwrap, nullptr, nullptr},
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
  // Each attribute list is padded with a space at both ends so InWordList can match whole words;
  // an empty list means the element keeps only the global attributes. The keys view string
  // literals, so they stay valid for the whole run.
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
  // Built once on the first call; C++ initialises a function-local static exactly once, even when
  // the first calls come from several threads together.
  return elements;
}

// Elements that take no content or end tag. "base", "embed" and "param" are listed here too,
// although kElementRules removes or replaces them.
constexpr std::array<std::string_view, 14> kVoidElements = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

// Flow content that phrasing content may not hold.
constexpr std::array<std::string_view, 30> kBlockElements = {
    "address",  "article",    "aside",  "blockquote", "details", "dialog", "div",  "dl",
    "fieldset", "figcaption", "figure", "footer",     "form",    "h1",     "h2",   "h3",
    "h4",       "h5",         "h6",     "header",     "hgroup",  "hr",     "main", "nav",
    "ol",       "p",          "pre",    "section",    "table",   "ul"};

// Elements whose content must be phrasing content.
constexpr std::array<std::string_view, 31> kPhrasingOnly = {
    "abbr", "b",    "bdi",   "bdo",  "cite",   "code", "data",  "dfn",  "em", "h1",  "h2",
    "h3",   "h4",   "h5",    "h6",   "i",      "kbd",  "label", "mark", "p",  "pre", "q",
    "s",    "samp", "small", "span", "strong", "sub",  "sup",   "u",    "var"};

// Maps a <font size> value to a CSS keyword: an absolute size "1" to "7", or a relative "+n" or
// "-n" from the base size 3. Sizes outside 1 to 7 are clamped, and 6 and 7 both give "xx-large".
// Example: "+2" gives 3 + 2 = 5, "x-large"; "-4" gives -1, clamped to 1, "x-small"; "12" clamps to
// 7, "xx-large".
std::string FontSize(std::string_view value) {
  static constexpr std::array<const char*, 7> kSizes = {"x-small", "small",    "medium",  "large",
                                                        "x-large", "xx-large", "xx-large"};
  value = Trim(value);
  int size = 3;
  // Checked after Trim, so a blank value gives no declaration before value.front() is read.
  if (value.empty()) return {};
  if (value.front() == '+' || value.front() == '-') {
    // A lone sign fails IsDigits on the empty rest, so value[1] below always exists.
    if (!IsDigits(value.substr(1))) return {};
    const int delta = value[1] - '0';
    size = value.front() == '+' ? 3 + delta : 3 - delta;
  } else {
    // At most two digits, all checked, so std::stoi can neither overflow nor throw here.
    if (!IsDigits(value) || value.size() > 2) return {};
    size = std::stoi(std::string(value));
  }
  size = std::clamp(size, 1, 7);
  return kSizes[static_cast<std::size_t>(size - 1)];
}

// Matched through Contains, an exact and case-sensitive scan.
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

// Children that belong only in certain parents, and the name each takes
// elsewhere (word lists, as in HtmlElements; no parents: none may hold it).
struct PlacementRule {
  // Space-padded word list of the child element names this rule governs.
  std::string_view children;
  // Space-padded word list of the parents that may hold those children; an empty list means none
  // may.
  std::string_view parents;
  // The name the child takes under any other parent: "span" for col, source and track, "div" for
  // all the rest.
  const char* replacement;
};
// Order matters: FactsOf keeps, for each child name, only the first rule listing it. Example: an
// <li> under <p> is stray because " ul ol " lacks "p", so StrayChildReplacement answers "div".
constexpr std::array kPlacementRules = {
    PlacementRule{" li ", " ul ol ", "div"},
    PlacementRule{" dt dd ", " dl div ", "div"},
    PlacementRule{" td th ", " tr table tbody thead tfoot ", "div"},
    PlacementRule{" tr ", " table tbody thead tfoot ", "div"},
    PlacementRule{" tbody thead tfoot caption colgroup ", " table ", "div"},
    PlacementRule{" col ", " colgroup table ", "span"},
    PlacementRule{" option optgroup ", " select datalist optgroup ", "div"},
    PlacementRule{" legend ", " fieldset ", "div"},
    PlacementRule{" figcaption ", " figure ", "div"},
    PlacementRule{" summary ", " details ", "div"},
    PlacementRule{" rt rp ", " ruby ", "div"},
    PlacementRule{" source ", " audio video picture ", "span"},
    PlacementRule{" track ", " audio video ", "span"},
    PlacementRule{" html head body ", "", "div"},
};

// Linear search for an exact match, enough for the small arrays here.
bool Contains(const auto& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the tables above say of one element name, looked up once per node
// instead of a walk over each table: the repairs ask several questions of
// every element of every page.
struct NameFacts {
  // The rename, unwrap, remove or embedded rule, or nullptr when kElementRules does not list the
  // name.
  const ElementRule* rule = nullptr;
  const PlacementRule* placement = nullptr;  // the first rule naming it a child
  bool is_void = false;
  bool block = false;
  bool phrasing_only = false;
};

// The combined facts of one element name, or nullptr for a name that none of the tables mention.
// The map is filled by the lambda on the first call and never freed; its keys view the tables'
// literals, which live as long as the program.
const NameFacts* FactsOf(std::string_view name) {
  static const auto* const kFacts = [] {
    auto* facts = new std::unordered_map<std::string_view, NameFacts>();
    for (const ElementRule& rule : kElementRules) {
      // When a name repeats, the earlier entry of kElementRules is kept.
      if ((*facts)[rule.name].rule == nullptr) (*facts)[rule.name].rule = &rule;
    }
    for (const PlacementRule& rule : kPlacementRules) {
      // Splits the padded word list on spaces; the padding yields empty words, which are skipped.
      // Example: " li " gives "" (start 0, end 0), then "li" (start 1, end 3), and the loop ends
      // at start 4.
      for (std::size_t start = 0; start < rule.children.size();) {
        // Past the last space find returns npos; std::min turns it into the list's end so substr
        // stays in range.
        const std::size_t end = std::min(rule.children.find(' ', start), rule.children.size());
        const std::string_view child = rule.children.substr(start, end - start);
        if (!child.empty() && (*facts)[child].placement == nullptr) {
          (*facts)[child].placement = &rule;
        }
        start = end + 1;
      }
    }
    // One name may get several flags: "h1" to "h6", "p" and "pre" are both block and
    // phrasing-only.
    for (std::string_view word : kVoidElements) (*facts)[word].is_void = true;
    for (std::string_view word : kBlockElements) (*facts)[word].block = true;
    for (std::string_view word : kPhrasingOnly) (*facts)[word].phrasing_only = true;
    return facts;
  }();
  // The caller's view need not outlive the call: the map hashes and compares the characters, not
  // the pointer.
  const auto found = kFacts->find(name);
  return found == kFacts->end() ? nullptr : &found->second;
}

}  // namespace

// nullptr both for unknown names and for names that only the other tables mention.
const ElementRule* FindElementRule(std::string_view name) {
  const NameFacts* facts = FactsOf(name);
  return facts == nullptr ? nullptr : facts->rule;
}

// Answers from HtmlElements alone, so a renamed element such as "font" is not one.
bool IsHtmlElement(std::string_view name) {
  return HtmlElements().count(name) != 0;
}

// An empty view means either no extra attributes or an element the table lacks; the result alone
// cannot tell them apart.
std::string_view AllowedAttributes(std::string_view element) {
  const auto& elements = HtmlElements();
  const auto found = elements.find(element);
  return found == elements.end() ? std::string_view() : found->second;
}

// Tries each occurrence of `word` and accepts one with a space on both sides. Example: "ref" is
// found in " href rel " at 2 but refused because 'h' precedes it, and no later occurrence exists,
// so the answer is false. An empty word is always refused, and a list without the padding never
// matches its first or last word.
bool InWordList(std::string_view list, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = list.find(word); at != std::string_view::npos;
       at = list.find(word, at + 1)) {
    // The bounds are tested before list[at - 1] and the following character are read, so neither
    // read leaves the list.
    if (at > 0 && list[at - 1] == ' ' && at + word.size() < list.size() &&
        list[at + word.size()] == ' ') {
      return true;
    }
  }
  return false;
}

// Uses the first placement rule naming the child; a child no rule names may stand anywhere.
// Example: "td" under "div" gives "div" and under "tr" gives nullptr; "html", "head" and "body"
// give "div" under any parent because their parent list is empty.
const char* StrayChildReplacement(std::string_view parent, std::string_view child) {
  const NameFacts* facts = FactsOf(child);
  if (facts == nullptr || facts->placement == nullptr) return nullptr;
  return InWordList(facts->placement->parents, parent) ? nullptr : facts->placement->replacement;
}

// Exact, case-sensitive match of the attribute name.
bool IsIdReferenceAttribute(std::string_view name) {
  return Contains(kIdReferenceAttributes, name);
}

bool IsVoid(std::string_view name) {
  const NameFacts* facts = FactsOf(name);
  return facts != nullptr && facts->is_void;
}

bool IsBlockName(std::string_view name) {
  const NameFacts* facts = FactsOf(name);
  return facts != nullptr && facts->block;
}

bool IsPhrasingOnly(std::string_view name) {
  const NameFacts* facts = FactsOf(name);
  return facts != nullptr && facts->phrasing_only;
}

// Example: <a><div/></a> is block and <a><span/></a> is not; text and comment nodes never are.
bool IsBlock(const Node* node) {
  if (!IsElement(node)) return false;
  if (IsBlockName(NameOf(node))) return true;
  // A link is as block as what it holds.
  if (NameOf(node) == "a") {
    for (const Node* child = node->children; child != nullptr; child = child->next) {
      // The recursion goes deeper only through links directly inside links; every other child is
      // judged by its own name.
      if (IsBlock(child)) return true;
    }
  }
  return false;
}

// Accepts one or more subtags of 1 to 8 ASCII letters or digits joined by single hyphens, at most
// 64 characters in all. Example: "en-US" passes; "-en", "en-", "en--US" and a nine-letter subtag
// fail.
bool IsLanguageTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  std::size_t part = 0;
  for (char c : tag) {
    if (c == '-') {
      // A hyphen with no subtag before it, either leading or doubled.
      if (part == 0) return false;
      part = 0;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    if (++part > 8) return false;
  }
  // A trailing hyphen leaves part at zero and is refused here.
  return part != 0;
}

// Lower case only: a name with a capital, a colon or a non-ASCII byte is refused, and so is one
// starting with a digit, hyphen or dot.
bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  const char first = name.front();
  if (!((first >= 'a' && first <= 'z') || first == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

// Adds "#" only to exactly 3 or 6 hex digits; colour names and values already starting with "#"
// pass unchanged. Example: "FF0000" gives "#FF0000", "red" stays "red".
std::string CssColor(std::string_view value) {
  value = Trim(value);
  const bool hex =
      (value.size() == 6 || value.size() == 3) &&
      std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      });
  return hex ? "#" + std::string(value) : std::string(value);
}

// Accepts whole pixel counts, with or without "px", and whole percentages; fractions, other units
// and signs give empty, which callers turn into no declaration. Example: "10" gives "10px", "10px"
// and "50%" stay, "1.5" and "2em" give empty.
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

// Drops ';', braces, angle brackets and backslashes after trimming. Example: " red;x:y " becomes
// "redx:y".
std::string CssSafe(std::string_view value) {
  std::string out;
  for (char c : Trim(value)) {
    if (c != ';' && c != '{' && c != '}' && c != '<' && c != '>' && c != '\\') out += c;
  }
  return out;
}

// Tests the attribute names in a fixed order, and element-specific cases narrow a name: "size" is
// a font size only on <font> and a height only on <hr>, and gives empty elsewhere. The value
// passes CssSafe first, so a ';' in the result only joins two declarations the function built, as
// for hspace.
std::string PresentationalStyle(std::string_view element, std::string_view name,
                                std::string_view raw) {
  const std::string value = CssSafe(raw);
  // A lower-cased copy for keyword values; colours, font names and urls keep their case.
  const std::string lower = Lower(value);
  // Replaced and embedded elements, whose align places the box rather than its text.
  const bool embedded_like = element == "img" || element == "object" || element == "iframe" ||
                             element == "input" || element == "embed" || element == "applet" ||
                             element == "video" || element == "canvas";
  if (name == "bgcolor") return "background-color:" + CssColor(value);
  // An empty background gives no declaration; any other value becomes a quoted url().
  if (name == "background" && !value.empty()) return "background-image:url(\"" + value + "\")";
  // "text" is a colour only on <body>; elsewhere it has no CSS form.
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
  // "all" becomes "both"; other values pass through lower-cased.
  if (name == "clear") return "clear:" + std::string(lower == "all" ? "both" : lower);
  // Width and height of any element. Example: "100" gives "width:100px", "auto" gives empty.
  if (name == "width" || name == "height") {
    const std::string length = CssLength(value);
    return length.empty() ? std::string() : std::string(name) + ":" + length;
  }
  // A bare border counts as "1". Example: border="" gives "border:1px solid", "0" gives "0px" and
  // so "border:0", "2" gives "border:2px solid".
  if (name == "border") {
    const std::string length = CssLength(value.empty() ? "1" : value);
    if (length.empty()) return {};
    return length == "0px" ? "border:0" : "border:" + length + " solid";
  }
  if (name == "cellspacing") {
    const std::string length = CssLength(value);
    return length.empty() ? std::string() : "border-spacing:" + length;
  }
  // hspace sets both side margins and vspace the top and bottom ones. Example: hspace="5" gives
  // "margin-left:5px;margin-right:5px".
  if (name == "hspace" || name == "vspace") {
    const std::string length = CssLength(value);
    if (length.empty()) return {};
    return name == "hspace" ? "margin-left:" + length + ";margin-right:" + length
                            : "margin-top:" + length + ";margin-bottom:" + length;
  }
  // The old margin attributes of <body>; marginwidth and marginheight set only the left and top
  // margins.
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
  // <ol> is left out because HtmlElements keeps "type" on it.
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
      // One-letter types compare with their case, since "a" and "A" differ; the word types compare
      // lower-cased, so "Disc" matches. An unknown type gives empty.
      if (value == type || (type.size() > 1 && lower == type)) {
        return std::string("list-style-type:") + style;
      }
    }
    return {};
  }
  // Only a zero frameborder has a CSS form; any other value falls through to empty.
  if (name == "frameborder" && value == "0") return "border:0";
  // What align means depends on the element: tables float or centre, replaced elements float or
  // align vertically, <hr> sets its margins, <caption> may choose its side, and any other element
  // aligns its text.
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
      // Any other value, "center" included, centres the rule.
      return "margin-left:auto;margin-right:auto";
    }
    // A caption's left, right, center or justify fall through to text-align below.
    if (element == "caption" && (lower == "top" || lower == "bottom"))
      return "caption-side:" + lower;
    if (lower == "left" || lower == "right" || lower == "center" || lower == "justify") {
      return "text-align:" + lower;
    }
    return {};
  }
  return {};
}

// Attributes that mean true by being present; exact lower-case match over the 22 names.
bool IsBooleanAttribute(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kBoolean = {
      "checked",  "disabled",  "selected",   "readonly",       "multiple",
      "ismap",    "defer",     "async",      "autoplay",       "controls",
      "loop",     "muted",     "hidden",     "open",           "reversed",
      "required", "autofocus", "novalidate", "formnovalidate", "allowfullscreen",
      "default",  "itemscope"};
  return std::find(kBoolean.begin(), kBoolean.end(), name) != kBoolean.end();
}

// The answer depends on the element only for value (on <li>) and size (on <input> and <select>);
// every other name answers the same for all elements.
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

// Restores SVG's mixed case by comparing the lower-cased form of each known name with `name`, so
// `name` must already be lower case to match. Example: "viewbox" gives "viewBox"; "ViewBox" and
// unknown names come back unchanged.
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
    // Comparing sizes first avoids building a lower-cased copy for most entries.
    if (known.size() == name.size() && Lower(known) == name) return std::string(known);
  }
  return std::string(name);
}
}  // namespace quire::xhtml
