// XhtmlTree: the libxml2 tree as the page repairs and the XHTML writer use
// it. Reading names, attributes and text; walking a subtree in document
// order without recursion (pages nest elements tens of thousands deep, and
// the walk must not take the stack with them); and edits that, unlike
// libxml2's own, never merge adjacent text nodes (which frees the inserted
// node under the caller).
//
// Internal to export/. Every function works on one page's tree, on the
// thread that owns that page.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace quire::xhtml {

using Node = xmlNode;

// libxml2 spells its strings in unsigned bytes.
inline const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

std::string_view NameOf(const Node* node);
inline bool IsElement(const Node* node) {
  return node->type == XML_ELEMENT_NODE;
}
bool IsElementNamed(const Node* node, std::string_view name);
bool IsText(const Node* node);  // text or CDATA

// The value of the attribute `name`, or nothing when the element lacks it.
std::optional<std::string> AttributeOf(const Node* node, const char* name);
// An attribute's value without a copy when it is one text node (as the
// parsers make it); otherwise put together in `scratch`.
std::string_view ValueOf(const xmlAttr* attribute, std::string& scratch);

// The node after `node` in document order inside `root`'s subtree, or
// nullptr after the last. Only elements are entered, and `node`'s own
// children only when `enter_children` is set.
Node* NextInSubtree(const Node* root, Node* node, bool enter_children = true);
inline const Node* NextInSubtree(const Node* root, const Node* node, bool enter_children = true) {
  return NextInSubtree(root, const_cast<Node*>(node), enter_children);
}
// The first element named `name` below `root` in document order.
Node* FindElement(Node* root, std::string_view name);
// The text below `node`, in document order.
std::string TextContent(const Node* node);

bool IsSpace(char c);
std::string_view Trim(std::string_view text);
std::string CollapseSpace(std::string_view text);
bool IsBlankText(const Node* node);
std::string Lower(std::string_view text);
bool IsDigits(std::string_view text);
// The last part of a URL's path, without its query or fragment.
std::string LastPathPart(std::string_view url);

// --- Edits -------------------------------------------------------------------

void InsertBefore(Node* reference, Node* node);
void AppendChild(Node* parent, Node* node);
void RemoveNode(Node* node);
// Moves the children of `node` in its place and frees it; returns the first
// moved child, or the node's next sibling when it had none.
Node* Unwrap(Node* node);
Node* NewElement(xmlDoc* doc, const char* name);
// Wraps `first` .. `last` (siblings) in a new element named `name`.
Node* WrapRun(Node* first, Node* last, const char* name);
// Puts `declarations` before the element's own style.
void AddStyle(Node* node, const std::string& declarations);

}  // namespace quire::xhtml
