/*
 * Gives the repairs small reads over a libxml2 tree (names, attribute values, text, a pre-order
 * walk without recursion) and the edits they make to it. The edits relink sibling and parent
 * pointers by hand; only RemoveNode and Unwrap free a node, and each frees just the node it is
 * given, so any other node a caller holds stays valid.
 */
#include "export/XhtmlTree.h"

#include <algorithm>
#include <cstring>

namespace quire::xhtml {

// A node without a name gives an empty view.
std::string_view NameOf(const Node* node) {
  return node->name == nullptr ? std::string_view() : reinterpret_cast<const char*>(node->name);
}

bool IsElementNamed(const Node* node, std::string_view name) {
  return IsElement(node) && NameOf(node) == name;
}

bool IsText(const Node* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Joins the attribute's text children; a present attribute with no children gives an empty string
// and an absent one nullopt. Names compare case-sensitively.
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

// With one text child the view points at that node's own text, with no copy; several children are
// joined in `scratch`, so the view lasts only until `scratch` or the attribute changes.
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

// Steps to the next node in document order without recursion: into the children when asked, else
// to the next sibling, climbing parents until one has a sibling. Passing false skips the node's
// subtree; the walk ends at `root` and never visits its siblings.
Node* NextInSubtree(const Node* root, Node* node, bool enter_children) {
  // Entity references' children belong to the entity, not to the tree; only
  // elements are entered, so the parent links always lead back to `root`.
  if (enter_children && IsElement(node) && node->children != nullptr) return node->children;
  while (node != nullptr && node != root) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

Node* FindElement(Node* root, std::string_view name) {
  // The walk starts below `root`, so `root` itself is never matched.
  for (Node* node = NextInSubtree(root, root); node != nullptr; node = NextInSubtree(root, node)) {
    if (IsElementNamed(node, name)) return node;
  }
  return nullptr;
}

std::string TextContent(const Node* node) {
  std::string text;
  for (const Node* child = NextInSubtree(node, node); child != nullptr;
       child = NextInSubtree(node, child)) {
    if (IsText(child) && child->content != nullptr) {
      text += reinterpret_cast<const char*>(child->content);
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

// Trims, then turns each run of whitespace into one space. Example: "  a \n b " gives "a b".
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

// Only plain text nodes count; a CDATA section is never blank.
bool IsBlankText(const Node* node) {
  if (node->type != XML_TEXT_NODE) return false;
  const char* text = reinterpret_cast<const char*>(node->content);
  return text == nullptr || Trim(text).empty();
}

// ASCII letters only; other bytes are copied unchanged.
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

// Drops any query or fragment, then keeps what follows the last slash or backslash. Example:
// "a/b/c.swf?x=1" gives "c.swf".
std::string LastPathPart(std::string_view url) {
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  const std::size_t slash = url.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// --- Edits -------------------------------------------------------------------

void InsertBefore(Node* reference, Node* node) {
  // Unlinking first lets a node already in the tree be moved; parent->last needs no update because
  // `reference` stays after the node.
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

// Moves the children before `node` in their order, frees it, and returns where a walk should go
// on: the first former child, or the next sibling when there were none.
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

// `first` through `last` must be siblings in order, reachable by next; the new wrapper takes
// first's place.
Node* WrapRun(Node* first, Node* last, const char* name) {
  Node* wrapper = NewElement(first->doc, name);
  InsertBefore(first, wrapper);
  Node* node = first;
  while (true) {
    // The sibling is read before AppendChild unlinks the node and clears its next.
    Node* next = node->next;
    AppendChild(wrapper, node);
    if (node == last) break;
    node = next;
  }
  return wrapper;
}

// The new declarations go first, so existing ones, coming later, win in CSS. Example: adding
// "color:red" to "color:blue" gives "color:red;color:blue".
void AddStyle(Node* node, const std::string& declarations) {
  if (declarations.empty()) return;
  std::string style = declarations;
  if (auto existing = AttributeOf(node, "style"); existing && !Trim(*existing).empty()) {
    style += ";" + *existing;
  }
  xmlSetProp(node, X("style"), X(style.c_str()));
}

}  // namespace quire::xhtml
