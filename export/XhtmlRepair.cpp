#include "export/XhtmlRepair.h"

#include <libxml/tree.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "export/XhtmlRules.h"
#include "export/XhtmlTree.h"

namespace quire::xhtml {
namespace {

bool InList(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What an element's children inherit from the elements around them.
struct RepairContext {
  bool in_link = false;
  bool in_form = false;
};

// The repairs of one element at a time, each element entered before its
// children and finished after them.
class Repairer {
 public:
  Repairer(xmlDoc* doc, std::unordered_set<std::string>& ids, std::string& head_css)
      : doc_(doc), ids_(ids), head_css_(head_css) {}

  // Repairs every element below `parent` (not `parent` itself). The walk
  // keeps its own stack of open elements, so the page's depth costs heap,
  // not call stack.
  void RepairChildren(Node* parent);

 private:
  // What entering an element did: the node to go on with among its
  // siblings, or the element entered, whose children come next.
  struct Entered {
    Node* next = nullptr;
    bool descend = false;
  };
  Entered Enter(Node* node, RepairContext& context, std::string& cell_style);
  Node* ReplaceEmbedded(Node* node);
  void ConvertAttributes(Node* node, std::string_view original_name, std::string& cell_style);
  void FixChildren(Node* node, const std::string& cell_style);
  void RenameStrayChildren(Node* node);
  void WrapStrayContent(Node* node);
  void StyleTableCells(Node* table, const std::string& cell_style);
  void MakeDivisionOfPhrasingWithBlocks(Node* node);
  std::string UniqueId(std::string id);

  xmlDoc* doc_;
  std::unordered_set<std::string>& ids_;
  std::string& head_css_;
};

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

}  // namespace

void Repairer::RepairChildren(Node* parent) {
  struct OpenElement {
    Node* element;
    RepairContext context;  // what its children inherit
    std::string cell_style;
    Node* child;  // the next child to enter
  };
  std::vector<OpenElement> open;
  open.push_back({parent, {}, {}, parent->children});
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (top.child == nullptr) {
      // Every child is done: the element's own content model is fixed.
      Node* done = top.element;
      if (open.size() > 1) FixChildren(done, top.cell_style);
      open.pop_back();
      if (!open.empty()) open.back().child = done->next;
      continue;
    }
    Node* node = top.child;
    RepairContext context = top.context;
    std::string cell_style;
    const Entered entered = Enter(node, context, cell_style);
    if (!entered.descend) {
      top.child = entered.next;
      continue;
    }
    open.push_back({node, context, std::move(cell_style), node->children});
  }
}

Repairer::Entered Repairer::Enter(Node* node, RepairContext& context, std::string& cell_style) {
  Node* next = node->next;
  if (IsText(node)) return {next, false};
  if (!IsElement(node)) {
    RemoveNode(node);  // comments, processing instructions, document types
    return {next, false};
  }
  std::string name(NameOf(node));
  const std::string original_name = name;
  if (name == "svg" || name == "math") {
    // Foreign content keeps its own rules; only its ids are counted.
    return {next, false};
  }
  if (const ElementRule* rule = FindElementRule(name)) {
    switch (rule->action) {
      case ElementAction::kRemove:
        RemoveNode(node);
        return {next, false};
      case ElementAction::kEmbedded:
        return {ReplaceEmbedded(node), false};
      case ElementAction::kRename:
        xmlNodeSetName(node, X(rule->replacement));
        AddStyle(node, rule->style);
        name = rule->replacement;
        break;
      default:
        break;
    }
  }
  if (!IsHtmlElement(name)) return {Unwrap(node), false};
  if ((name == "a" && context.in_link) || (name == "form" && context.in_form)) {
    return {Unwrap(node), false};
  }
  if (name == "a") context.in_link = true;
  if (name == "form") context.in_form = true;
  ConvertAttributes(node, original_name, cell_style);
  return {nullptr, true};
}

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
  const std::string_view allowed = AllowedAttributes(NameOf(node));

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
    if (InWordList(allowed, name)) {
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

void Repairer::FixChildren(Node* node, const std::string& cell_style) {
  RenameStrayChildren(node);
  WrapStrayContent(node);
  if (NameOf(node) == "table" && !cell_style.empty()) StyleTableCells(node, cell_style);
  MakeDivisionOfPhrasingWithBlocks(node);
}

// Children that belong only in another parent become divisions (or spans).
void Repairer::RenameStrayChildren(Node* node) {
  const std::string_view name = NameOf(node);
  for (Node* child = node->children; child != nullptr; child = child->next) {
    if (!IsElement(child)) continue;
    if (const char* replacement = StrayChildReplacement(name, NameOf(child))) {
      xmlNodeSetName(child, X(replacement));
    }
  }
}

// Text and elements a list, a definition list or a table part may not hold
// are wrapped in an item, a row or a cell; what a table may not hold at all
// moves before it.
void Repairer::WrapStrayContent(Node* node) {
  const std::string_view name = NameOf(node);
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
          // Its rows and cells may stand in the table: they are looked at
          // next, in its place.
          child = Unwrap(child);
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
}

// The table's cellpadding and border apply to each cell.
void Repairer::StyleTableCells(Node* table, const std::string& cell_style) {
  for (Node* part = table->children; part != nullptr; part = part->next) {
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
void Repairer::MakeDivisionOfPhrasingWithBlocks(Node* node) {
  const std::string_view name = NameOf(node);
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

namespace {

// The document's root as one <html> element, made when the parser made
// none (or something else); anything beside it (comments, a document type)
// goes.
Node* EnsureHtmlRoot(xmlDoc* doc) {
  Node* html = xmlDocGetRootElement(doc);
  if (html == nullptr || NameOf(html) != "html") {
    Node* root = NewElement(doc, "html");
    if (html != nullptr) {
      xmlUnlinkNode(html);
      xmlDocSetRootElement(doc, root);
      xmlAddChild(root, html);
    } else {
      xmlDocSetRootElement(doc, root);
    }
    html = root;
  }
  for (Node* node = doc->children; node != nullptr;) {
    Node* next = node->next;
    if (node != html) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
  return html;
}

// The parser puts a frameset beside the head, where the body would be: its
// frames are recorded and it goes (the writer notes the frames instead).
void TakeFrameset(Node* html, PageFacts& facts) {
  Node* frameset = nullptr;
  for (Node* child = html->children; child != nullptr && frameset == nullptr; child = child->next) {
    if (IsElementNamed(child, "frameset")) frameset = child;
  }
  if (frameset == nullptr) return;
  facts.frameset = true;
  for (const Node* node = NextInSubtree(frameset, frameset); node != nullptr;
       node = NextInSubtree(frameset, node)) {
    if (!IsElementNamed(node, "frame")) continue;
    if (auto source = AttributeOf(node, "src"); source && !Trim(*source).empty()) {
      facts.frames.push_back(*source);
    }
  }
  RemoveNode(frameset);
}

// The title and the language, read before the repairs move things.
void ReadTitleAndLanguage(Node* html, PageFacts& facts) {
  Node* title = nullptr;
  for (Node* child = html->children; child != nullptr && title == nullptr; child = child->next) {
    if (!IsElementNamed(child, "head")) continue;
    for (Node* item = child->children; item != nullptr && title == nullptr; item = item->next) {
      if (IsElementNamed(item, "title")) title = item;
    }
  }
  if (title == nullptr) title = FindElement(html, "title");
  if (title != nullptr) facts.title = CollapseSpace(TextContent(title));
  for (const char* attribute : {"lang", "xml:lang"}) {
    if (auto language = AttributeOf(html, attribute); language && IsLanguageTag(Trim(*language))) {
      facts.language = std::string(Trim(*language));
      return;
    }
  }
  // <meta http-equiv="content-language" content="en, fr">: the first.
  for (const Node* node = NextInSubtree(html, html); node != nullptr;
       node = NextInSubtree(html, node)) {
    if (!IsElementNamed(node, "meta")) continue;
    if (Lower(Trim(AttributeOf(node, "http-equiv").value_or(""))) != "content-language") continue;
    const std::string content = AttributeOf(node, "content").value_or("");
    const std::string_view first = Trim(std::string_view(content).substr(0, content.find(',')));
    if (IsLanguageTag(first)) facts.language = std::string(first);
    return;
  }
}

struct HeadAndBody {
  Node* head;
  Node* body;
};

// One head, then one body; whatever else lies in the root goes into the
// body, in order.
HeadAndBody SettleHeadAndBody(xmlDoc* doc, Node* html) {
  Node* head = nullptr;
  Node* body = nullptr;
  for (Node* child = html->children; child != nullptr; child = child->next) {
    if (IsElementNamed(child, "head") && head == nullptr) head = child;
    if (IsElementNamed(child, "body") && body == nullptr) body = child;
  }
  if (head == nullptr) {
    head = NewElement(doc, "head");
    if (html->children != nullptr) {
      InsertBefore(html->children, head);
    } else {
      AppendChild(html, head);
    }
  }
  if (body == nullptr) {
    body = NewElement(doc, "body");
    AppendChild(html, body);
  }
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
  return {head, body};
}

// The head holds metadata only: one title, described meta elements, style
// sheets, scripts and templates; the rest moves to the body's start.
void KeepOnlyMetadataInHead(Node* head, Node* body) {
  bool has_title = false;
  for (Node* child = head->children; child != nullptr;) {
    Node* next = child->next;
    const std::string_view name = IsElement(child) ? NameOf(child) : std::string_view();
    if (name == "title" && !has_title) {
      has_title = true;
    } else if (name == "meta") {
      const bool described = AttributeOf(child, "name") && AttributeOf(child, "content");
      if (!described) RemoveNode(child);
    } else if (name == "link" || name == "style" || name == "script" || name == "template" ||
               IsBlankText(child)) {
      // Kept where it is.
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
}

// One walk over the body: style sheets move to the head, and titles and
// meta elements found there go.
void MoveStyleSheetsToHead(Node* head, Node* body) {
  std::vector<Node*> moved;
  for (Node* node = NextInSubtree(body, body); node != nullptr;) {
    if (!IsElement(node)) {
      node = NextInSubtree(body, node);
      continue;
    }
    const std::string_view name = NameOf(node);
    if (name == "style" || name == "link" || name == "title" || name == "meta") {
      moved.push_back(node);
      node = NextInSubtree(body, node, false);
    } else if (name == "svg" || name == "math") {
      node = NextInSubtree(body, node, false);
    } else {
      node = NextInSubtree(body, node);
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

// SVG or MathML elements whose names XML cannot write (the parser keeps
// whatever followed a "<" there, "<script:1x" included) go with their
// content: neither language shows an element it does not know.
void DropForeignElementsWithoutNames(Node* root) {
  for (Node* node = NextInSubtree(root, root); node != nullptr;) {
    if (IsElement(node) && !IsXmlName(ForeignName(NameOf(node)))) {
      Node* next = NextInSubtree(root, node, false);
      RemoveNode(node);
      node = next;
    } else {
      node = NextInSubtree(root, node);
    }
  }
}

// An element that can have no content (an unknown tag's <wbr>, an <hr>
// the parser opened like a container) shows what it holds after itself,
// as a browser does: its children become its following siblings, so that
// the writer, which writes such an element empty, loses none of them.
void HoistContentOfVoidElements(Node* body) {
  for (Node* node = NextInSubtree(body, body); node != nullptr;) {
    if (!IsElement(node)) {
      node = NextInSubtree(body, node);
      continue;
    }
    const std::string_view name = NameOf(node);
    if (name == "svg" || name == "math") {
      DropForeignElementsWithoutNames(node);
      node = NextInSubtree(body, node, false);
      continue;
    }
    if (IsVoid(name)) {
      Node* after = node;
      while (Node* child = node->children) {
        xmlUnlinkNode(child);
        // Adjacent text merges: go on after what the insertion left.
        after = xmlAddNextSibling(after, child);
      }
    }
    node = NextInSubtree(body, node);
  }
}

// The ids a link may lead to: those in the body as the repairs left it
// (the repairs dropped some elements after their ids were made unique; SVG
// and MathML, which they leave alone, count too). Elements that show
// nothing (scripts, a medium's sources and tracks) are no place to lead
// to, and the writer may leave them out.
std::unordered_set<std::string> IdsInBody(Node* body) {
  std::unordered_set<std::string> ids;
  if (auto id = AttributeOf(body, "id")) ids.insert(*id);
  for (Node* node = NextInSubtree(body, body); node != nullptr;) {
    if (!IsElement(node)) {
      node = NextInSubtree(body, node);
      continue;
    }
    if (IsElementNamed(node, "script") || IsElementNamed(node, "source") ||
        IsElementNamed(node, "track")) {
      node = NextInSubtree(body, node, false);
      continue;
    }
    if (auto id = AttributeOf(node, "id")) ids.insert(*id);
    node = NextInSubtree(body, node);
  }
  return ids;
}

}  // namespace

void RepairPage(xmlDoc* doc, PageFacts& facts) {
  Node* html = EnsureHtmlRoot(doc);
  TakeFrameset(html, facts);
  ReadTitleAndLanguage(html, facts);
  Repairer(doc, facts.ids, facts.head_css).RepairChildren(html);
  const auto [head, body] = SettleHeadAndBody(doc, html);
  KeepOnlyMetadataInHead(head, body);
  MoveStyleSheetsToHead(head, body);
  if (facts.frameset) {
    // The note is written in place of the frameset; nothing else shows,
    // not even what the head held that is no metadata.
    while (body->children != nullptr) RemoveNode(body->children);
  }
  HoistContentOfVoidElements(body);
  facts.ids = IdsInBody(body);
}

}  // namespace quire::xhtml
