// Reading an EPUB back in tests: its ZIP entries (minizip's unzip) and its
// XML documents (libxml2, with XPath).
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <minizip/unzip.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace quire::testing {

struct ZipItem {
  std::string name;
  std::string bytes;
  unsigned long method = 0;
  unsigned long extra_size = 0;
};

// Every entry of the ZIP file at `path`, in stored order; throws when it is
// not a readable ZIP file.
inline std::vector<ZipItem> ReadZip(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) throw std::runtime_error("not a ZIP file: " + path);
  std::vector<ZipItem> items;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    std::array<char, 1024> name{};
    unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
    ZipItem item;
    item.name = name.data();
    item.method = info.compression_method;
    item.extra_size = info.size_file_extra;
    item.bytes.resize(info.uncompressed_size);
    if (unzOpenCurrentFile(zip) != UNZ_OK) throw std::runtime_error("cannot open " + item.name);
    const int read =
        unzReadCurrentFile(zip, item.bytes.data(), static_cast<unsigned>(item.bytes.size()));
    if (read != static_cast<int>(item.bytes.size()) || unzCloseCurrentFile(zip) != UNZ_OK) {
      throw std::runtime_error("cannot read " + item.name + " (bad CRC or data)");
    }
    items.push_back(std::move(item));
  }
  unzClose(zip);
  return items;
}

// An XML document with XPath queries; the prefixes h (XHTML), svg, opf, dc,
// ocf (the container) and epub are bound.
class XmlDocument {
 public:
  explicit XmlDocument(const std::string& bytes) {
    doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc_ == nullptr) throw std::runtime_error("not well-formed XML:\n" + bytes);
    context_ = xmlXPathNewContext(doc_);
    const std::array<std::array<const char*, 2>, 6> namespaces = {{
        {"h", "http://www.w3.org/1999/xhtml"},
        {"svg", "http://www.w3.org/2000/svg"},
        {"opf", "http://www.idpf.org/2007/opf"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"ocf", "urn:oasis:names:tc:opendocument:xmlns:container"},
        {"epub", "http://www.idpf.org/2007/ops"},
    }};
    for (const auto& [prefix, uri] : namespaces) {
      xmlXPathRegisterNs(context_, reinterpret_cast<const xmlChar*>(prefix),
                         reinterpret_cast<const xmlChar*>(uri));
    }
  }
  ~XmlDocument() {
    xmlXPathFreeContext(context_);
    xmlFreeDoc(doc_);
  }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The string values of every node the expression selects.
  std::vector<std::string> All(const std::string& expression) const {
    xmlXPathObject* result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context_);
    if (result == nullptr) throw std::runtime_error("bad XPath: " + expression);
    std::vector<std::string> values;
    if (result->type == XPATH_NODESET && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        values.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
    } else {
      xmlChar* text = xmlXPathCastToString(result);
      values.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
    xmlXPathFreeObject(result);
    return values;
  }
  // The value of an XPath expression as a string ("" for an empty node set).
  std::string Value(const std::string& expression) const {
    const std::vector<std::string> values = All(expression);
    return values.empty() ? std::string() : values.front();
  }

 private:
  xmlDoc* doc_ = nullptr;
  xmlXPathContext* context_ = nullptr;
};

}  // namespace quire::testing
