/*
 * Turns a repaired libxml2 page tree into one XHTML string. WriteXhtmlPage writes the XML prologue
 * and the html start tag itself. It builds the head, choosing which title to write and appending
 * the page's extra CSS, and it hands each head child and the body to a single Writer.
 * Writer::Element walks a subtree with its own stack of OpenElement records. Start decides between
 * HTML and foreign (SVG or MathML) handling, writes the start tag and returns what closes it. URLs
 * and CSS in attributes go through PageLinks, and id references are checked against the page's
 * facts. The XhtmlOutput is flagged as scripted, svg or mathml and counts pictures as elements
 * pass; in_style_ is the one piece of state carried between calls.
 */
#include "export/XhtmlWriter.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "export/XhtmlRules.h"
#include "export/XhtmlTree.h"

namespace quire::xhtml {
namespace {

// Holds the writing state for one page. Every method appends to out_, which is the same string as
// output_.xhtml, so the caller's XhtmlOutput must outlive the Writer.
class Writer {
 public:
  Writer(const PageFacts& facts, PageLinks& links, XhtmlOutput& output)
      : facts_(facts), links_(links), output_(output), out_(output.xhtml) {}

  // Writes the element `top` and everything in it.
  void Element(const Node* top);
  // Writes a text node's content XML-escaped. While in_style_ is set, the content first goes
  // through PageLinks::RewriteCss.
  void Text(const Node* node);
  // Writes a body that lists the page's frames in place of the frameset.
  void FramesetNote();

 private:
  // An element whose start is written: what ends it, and how its content
  // is written.
  struct OpenElement {
    // The element itself. Once its content is written, the walk resumes at this node's next
    // sibling.
    const Node* node = nullptr;
    // Empty when nothing must close the element: a void element already ended with "/>", or an
    // element replaced by its text.
    std::string end;           // written after the content
    // False for void elements and for elements that could not be written. Their children are then
    // never visited.
    bool enter = false;        // whether the content is written at all
    // Start receives the innermost open element's flag, so every descendant of an svg or math root
    // is written by StartForeign.
    bool foreign = false;      // SVG or MathML: the children are foreign too
    // Set only for an HTML style element. Element turns in_style_ on while that element's children
    // are written.
    bool style_sheet = false;  // text is CSS
  };
  OpenElement Start(const Node* node, bool in_foreign);
  OpenElement StartHtml(const Node* node);
  OpenElement StartForeign(const Node* node, bool root);
  // Returns false when a URL the element cannot do without does not rewrite. StartHtml then cuts
  // the partial start tag off out_.
  bool WriteAttributes(const Node* node, std::string_view name);
  void Attribute(std::string_view name, std::string_view value,
                 MarkHandling marks = MarkHandling::kRemove);

  const PageFacts& facts_;
  PageLinks& links_;
  XhtmlOutput& output_;
  std::string& out_;
  // True only between the push and the pop of a style element in Element.
  bool in_style_ = false;
};

void Writer::Text(const Node* node) {
  if (node->content == nullptr) return;
  // The content is NUL-terminated, so the view runs up to the first NUL byte.
  const std::string_view text = reinterpret_cast<const char*>(node->content);
  if (in_style_) {
    AppendEscapedXml(out_, links_.RewriteCss(text));
  } else {
    AppendEscapedXml(out_, text);
  }
}

// Walks top's subtree without recursion and never passes beyond top. Example for <p>a<b>c</b></p>:
// "<p>" is written and p is pushed, then "a". Next "<b>" is written, b is pushed and "c" is
// written. c has no next sibling, so b is popped with "</b>". b has no next sibling either, so p
// is popped with "</p>". The stack is now empty and the walk returns. Nodes that are neither text
// nor elements, such as comments, are passed over silently.
void Writer::Element(const Node* top) {
  std::vector<OpenElement> open;
  const Node* node = top;
  for (;;) {
    if (IsText(node)) {
      Text(node);
    } else if (IsElement(node)) {
      // Whether the node is foreign depends only on its nearest open ancestor. An svg root itself
      // arrives with false and is recognised by StartHtml.
      OpenElement started = Start(node, !open.empty() && open.back().foreign);
      // An element without children is closed at once, so an empty div is written as "<div></div>"
      // and is never pushed.
      if (started.enter && node->children != nullptr) {
        if (started.style_sheet) in_style_ = true;
        open.push_back(std::move(started));
        node = node->children;
        continue;
      }
      // For void and replaced elements, end is empty and nothing is added here.
      out_ += started.end;
    }
    // The node is written: on to its next sibling, ending each element
    // whose last child it was.
    while (!open.empty() && node->next == nullptr) {
      // Climbs to the parent so that the parent's next sibling is the next node taken. The
      // parent's end tag follows its last child.
      node = open.back().node;
      out_ += open.back().end;
      if (open.back().style_sheet) in_style_ = false;
      open.pop_back();
    }
    // An empty stack means top itself has been closed. Returning here keeps top's own siblings
    // unwritten.
    if (open.empty()) return;
    node = node->next;
  }
}

Writer::OpenElement Writer::Start(const Node* node, bool in_foreign) {
  if (in_foreign) {
    // StartHtml never sees elements inside SVG or MathML, so a script there marks the page
    // scripted here instead.
    if (NameOf(node) == "script") output_.scripted = true;
    return StartForeign(node, false);
  }
  return StartHtml(node);
}

Writer::OpenElement Writer::StartForeign(const Node* node, bool root) {
  // ForeignName gives the name as written in XML, with SVG's mixed case restored. The end tag uses
  // the same string.
  const std::string name = ForeignName(NameOf(node));
  out_ += "<" + name;
  // Only a root gets namespace declarations. An svg root declares SVG and xlink, and any other
  // root declares MathML; only math is passed as another root.
  if (root && name == "svg") {
    out_ += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    output_.svg = true;
  } else if (root) {
    out_ += " xmlns=\"http://www.w3.org/1998/Math/MathML\"";
    output_.mathml = true;
  }
  // A name seen before is skipped, so the first of any duplicate attributes is the one written.
  std::unordered_set<std::string> seen;
  for (const xmlAttr* attribute = node->properties; attribute != nullptr;
       attribute = attribute->next) {
    std::string attribute_name = reinterpret_cast<const char*>(attribute->name);
    // The page's own namespace declarations are dropped, because the root's are written above.
    if (attribute_name.rfind("xmlns", 0) == 0) continue;
    const bool xlink = attribute_name.rfind("xlink:", 0) == 0;
    // Any prefixed name other than xlink:*, xml:lang and xml:space is dropped.
    if (attribute_name.find(':') != std::string::npos && !xlink && attribute_name != "xml:lang" &&
        attribute_name != "xml:space") {
      continue;
    }
    // An unprefixed name is kept only if it is a valid XML name. xlink names are not checked.
    if (!xlink && !IsXmlName(attribute_name) && attribute_name.find(':') == std::string::npos) {
      continue;
    }
    if (!seen.insert(attribute_name).second) continue;
    // An attribute without a value is written as an empty one.
    std::string value = AttributeOf(node, attribute_name.c_str()).value_or("");
    // Empty values and same-page "#fragment" references are kept as they are. Every other href
    // goes through PageLinks.
    if ((attribute_name == "href" || attribute_name == "xlink:href") && !value.empty() &&
        value.front() != '#') {
      const auto rewritten = links_.Rewrite(
          value, name == "a" ? PageLinks::Use::kHyperlink : PageLinks::Use::kResource);
      // A link that does not rewrite drops only this attribute. The foreign element itself is
      // still written.
      if (!rewritten) continue;
      value = *rewritten;
    }
    // Event-handler attributes are written but mark the page as scripted.
    if (attribute_name.rfind("on", 0) == 0) output_.scripted = true;
    out_ += " " + ForeignName(attribute_name) + "=\"" + EscapeXml(value) + "\"";
  }
  out_ += ">";
  OpenElement started;
  started.node = node;
  started.end = "</" + name + ">";
  // Foreign elements always have their content entered.
  started.enter = true;
  started.foreign = true;
  return started;
}

Writer::OpenElement Writer::StartHtml(const Node* node) {
  const std::string_view name = NameOf(node);
  // svg and math start a foreign subtree as its root.
  if (name == "svg" || name == "math") return StartForeign(node, true);
  OpenElement started;
  started.node = node;
  // Forms alone do not make a document scripted: EPUB checkers refuse the
  // property on a page whose only interactive content is a form.
  if (name == "script") output_.scripted = true;
  // Remembered so that a failing WriteAttributes can cut the partial start tag off again.
  const std::size_t start = out_.size();
  out_ += '<';
  out_ += name;
  if (!WriteAttributes(node, name)) {
    out_.resize(start);
    // A link whose target cannot be rewritten becomes a span with the listed attributes, and its
    // children are still written inside it.
    if (name == "a") {
      // The link goes; its text and its id stay.
      out_ += "<span";
      // These values are read straight from the node, without the link, CSS or id filtering that
      // WriteAttributes applies.
      for (const char* kept : {"id", "class", "style", "title", "lang", "dir"}) {
        if (auto value = AttributeOf(node, kept)) {
          out_ += std::string(" ") + kept + "=\"" + EscapeXml(*value) + "\"";
        }
      }
      out_ += ">";
      started.end = "</span>";
      started.enter = true;
      return started;
    }
    // A picture becomes its text; an element that shows something keeps
    // its place (and its id, which links may lead to) as an empty span.
    const std::optional<std::string> id = AttributeOf(node, "id");
    // Only a listed element that has an id leaves an empty span behind. Every other failed
    // element, with its children, writes nothing except an image's alt text.
    const bool keeps_place = id && InWordList(" img area input audio video iframe ", name);
    if (keeps_place) out_ += "<span id=\"" + EscapeXml(*id) + "\">";
    // For example, <img src="missing.gif" alt="lost picture"> without an id leaves just the
    // escaped text "lost picture".
    if (name == "img") out_ += EscapeXml(AttributeOf(node, "alt").value_or(""));
    if (keeps_place) out_ += "</span>";
    return started;
  }
  // Pictures are counted only when their attributes were written. An alt attribute that is present
  // but empty still counts as text.
  if (name == "img") {
    ++output_.pictures;
    if (!AttributeOf(node, "alt")) {
      ++output_.pictures_without_text;
      // A picture without alt gets an empty one, so that the XHTML stays valid.
      out_ += " alt=\"\"";
    }
  }
  if (IsVoid(name)) {
    // Void elements close themselves: end stays empty and enter stays false.
    out_ += "/>";
    return started;
  }
  out_ += '>';
  started.end = "</" + std::string(name) + ">";
  started.enter = true;
  // Text inside a style element is CSS, and Element routes it through RewriteCss.
  started.style_sheet = name == "style";
  return started;
}

// Writes one attribute with its value XML-escaped. Values from the page use kRemove; URLs returned
// by PageLinks are written with kKeep, so their marks survive.
void Writer::Attribute(std::string_view name, std::string_view value, MarkHandling marks) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendEscapedXml(out_, value, marks);
  out_ += '"';
}

// Writes every attribute of an HTML element, rewriting URLs, CSS and id references. It returns
// false at the first required URL that does not rewrite: an a or area href, a src of a listed
// element or iframe, or a link href. Whatever was appended before that point is undone by the
// caller.
bool Writer::WriteAttributes(const Node* node, std::string_view name) {
  std::string scratch;
  // Holds a rewritten value so that value can point into it until Attribute has written it. Each
  // attribute that uses it overwrites it.
  std::string changed;
  for (const xmlAttr* attribute = node->properties; attribute != nullptr;
       attribute = attribute->next) {
    const std::string_view attribute_name = reinterpret_cast<const char*>(attribute->name);
    // The returned view may point into scratch, which the next call may overwrite. It is used up
    // within this iteration.
    std::string_view value = ValueOf(attribute, scratch);
    const bool hyperlink = (name == "a" || name == "area") && attribute_name == "href";
    const bool resource = (attribute_name == "src" &&
                           InWordList(" img input script audio video source track ", name)) ||
                          (attribute_name == "href" && name == "link") ||
                          (attribute_name == "poster");
    // An iframe src is neither a hyperlink nor a resource and is rewritten as a frame.
    if (hyperlink || resource || (attribute_name == "src" && name == "iframe")) {
      const auto rewritten = links_.Rewrite(value, hyperlink  ? PageLinks::Use::kHyperlink
                                                   : resource ? PageLinks::Use::kResource
                                                              : PageLinks::Use::kFrame);
      if (!rewritten) {
        // A poster that does not rewrite is dropped alone, and the media element is still written.
        if (attribute_name == "poster") continue;
        return false;
      }
      // Rewritten URLs skip the escaping's mark removal and the branches below.
      Attribute(attribute_name, *rewritten, MarkHandling::kKeep);
      continue;
    } else if (attribute_name == "ping") {
      continue;  // addresses told of every click: nothing a book sends
    } else if (attribute_name == "action" || attribute_name == "formaction") {
      const auto rewritten = links_.Rewrite(value, PageLinks::Use::kHyperlink);
      if (!rewritten) continue;
      changed = *rewritten;
      value = changed;
    } else if (attribute_name == "style") {
      changed = links_.RewriteCss(value);
      value = changed;
    } else if (IsIdReferenceAttribute(attribute_name)) {
      std::string kept;
      std::size_t start = 0;
      const std::string_view all = value;
      while (start < all.size()) {
        while (start < all.size() && IsSpace(all[start])) ++start;
        std::size_t end = start;
        while (end < all.size() && !IsSpace(all[end])) ++end;
        const std::string token(all.substr(start, end - start));
        if (!token.empty() && facts_.ids.count(token) != 0)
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
    // A lang attribute on an html element is also written as xml:lang.
    if (attribute_name == "lang" && name == "html") Attribute("xml:lang", value);
  }
  return true;
}

// Writes one list item for each URL in facts_.frames. The label is the last path part of the
// trimmed URL, linked when the frame rewrites. For example, "left.htm" becomes <a
// href="left.xhtml">left.htm</a> when PageLinks maps it that way. Nothing from the frameset's
// noframes content is written.
void Writer::FramesetNote() {
  out_ += "<body><p>This page shows frames:</p><ul>";
  for (const std::string& frame : facts_.frames) {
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

}  // namespace

// Builds the page's XHTML in one string and returns it together with the flags and counts the
// Writer gathered.
XhtmlOutput WriteXhtmlPage(const xmlDoc* doc, const PageFacts& facts, PageLinks& links,
                           std::string_view fallback_title, std::size_t expected_size) {
  XhtmlOutput output;
  std::string& out = output.xhtml;
  // The XHTML is about as long as the page was (tags closed, entities
  // spelled out, links rewritten): an eighth more, rarely needs a second
  // step.
  out.reserve(std::max<std::size_t>(4096, expected_size + expected_size / 8));
  // Example: an expected_size of 8000 reserves 9000 bytes; 0 reserves the 4096-byte minimum.
  out += kXhtmlStart;
  // The root's children are read without a null check, so doc must have a root element.
  const Node* html = xmlDocGetRootElement(doc);
  Writer writer(facts, links, output);
  // The html start tag is written here from facts, not by Writer, so the page's own html
  // attributes are not copied.
  out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
  if (!facts.language.empty()) {
    out += " lang=\"" + EscapeXml(facts.language) + "\" xml:lang=\"" + EscapeXml(facts.language) +
           "\"";
  }
  out += ">";
  // Only the root's head and body elements are written. Anything else directly under html is
  // skipped.
  for (const Node* child = html->children; child != nullptr; child = child->next) {
    if (IsElementNamed(child, "head")) {
      out += "<head>";
      bool has_title = false;
      for (const Node* item = child->children; item != nullptr; item = item->next) {
        has_title = has_title || IsElementNamed(item, "title");
      }
      // The fallback is written when the head has no title, or when facts carry no title. In the
      // second case the page's own title is skipped below, so exactly one title is written.
      if (!has_title || facts.title.empty()) {
        out +=
            "<title>" + EscapeXml(facts.title.empty() ? fallback_title : facts.title) + "</title>";
      }
      for (const Node* item = child->children; item != nullptr; item = item->next) {
        if (IsElementNamed(item, "title") && facts.title.empty()) continue;
        if (IsElement(item)) {
          writer.Element(item);
        } else if (item->type == XML_TEXT_NODE) {
          writer.Text(item);
        }
      }
      // The page's collected CSS ends the head, escaped but not passed through RewriteCss.
      if (!facts.head_css.empty()) out += "<style>" + EscapeXml(facts.head_css) + "</style>";
      out += "</head>";
    } else if (IsElementNamed(child, "body")) {
      // A frameset page gets a generated list of its frames instead of its body.
      if (facts.frameset) {
        writer.FramesetNote();
      } else {
        writer.Element(child);
      }
    }
  }
  out += "</html>\n";
  return output;
}

}  // namespace quire::xhtml
