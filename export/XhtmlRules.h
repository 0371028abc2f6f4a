// XhtmlRules: the fixed tables of the HTML-to-XHTML repairs. Which elements
// XHTML lacks and what each becomes, the attributes each element allows,
// the content-model classes (void, block, phrasing-only), which parents a
// child element may have, presentational attributes as CSS, and SVG's
// mixed-case names. Data only, and pure functions over it; safe on any
// thread.
//
// Internal to export/.
#pragma once

#include <string>
#include <string_view>

#include "export/XhtmlTree.h"

namespace quire::xhtml {

enum class ElementAction { kKeep, kRename, kUnwrap, kRemove, kEmbedded };

struct ElementRule {
  std::string_view name;
  ElementAction action;
  const char* replacement;  // kRename: the new name
  const char* style;        // kRename: declarations added
};

// The rule for an element XHTML5 lacks, or nullptr. Elements with no rule
// that IsHtmlElement refuses are unwrapped.
const ElementRule* FindElementRule(std::string_view name);

// Whether the element is kept as it is.
bool IsHtmlElement(std::string_view name);
// The attributes the element allows besides the global ones, as a word
// list (" href rel "); empty for an element XHTML lacks.
std::string_view AllowedAttributes(std::string_view element);
// Whether `word` is one of the space-separated words of `list` (which
// starts and ends with a space).
bool InWordList(std::string_view list, std::string_view word);

bool IsVoid(std::string_view name);
// Flow content that phrasing content may not hold.
bool IsBlockName(std::string_view name);
// Elements whose content must be phrasing content.
bool IsPhrasingOnly(std::string_view name);
// A block element, or a link holding one (a link is as block as what it
// holds).
bool IsBlock(const Node* node);

// The name an element `child` takes when `parent` may not hold it ("div",
// or "span" where the child was phrasing content), or nullptr when it
// stands where it may.
const char* StrayChildReplacement(std::string_view parent, std::string_view child);

bool IsLanguageTag(std::string_view tag);
// The attribute names kept: lower-case XML names without a prefix.
bool IsXmlName(std::string_view name);

// A colour as CSS has it: HTML took "FF0000" for "#FF0000".
std::string CssColor(std::string_view value);
// A length: "10" is pixels, "50%" stays; anything else is not one (empty).
std::string CssLength(std::string_view value);
// A value with nothing that ends a declaration, for a style attribute.
std::string CssSafe(std::string_view value);
// The CSS declarations for the presentational attribute `name` of
// `element`, or empty when it has no such form.
std::string PresentationalStyle(std::string_view element, std::string_view name,
                                std::string_view raw);

// Attributes whose value names ids of the same page.
bool IsIdReferenceAttribute(std::string_view name);
bool IsBooleanAttribute(std::string_view name);
// Attributes of `element` whose value must be a whole number.
bool MustBeInteger(std::string_view element, std::string_view name);

// SVG's mixed-case names, which the HTML parser lower-cased; other names as
// they are.
std::string ForeignName(std::string_view name);

}  // namespace quire::xhtml
