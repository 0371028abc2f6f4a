/*
 * Picks apart text records: fields cut at a delimiter and optionally consumed from the front,
 * lines broken at CR, LF or CR LF, and name=value lines and extensions returned as views into the
 * caller's text, which must outlive them.
 */
#include "support/TextFields.h"

namespace quire {

std::string FetchField(std::string& text, std::string_view delimiter, FieldRemoval removal) {
  // An empty delimiter counts as not found, so the whole text is the field; find("") would match
  // at 0 and yield an empty field every time.
  const std::size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
  if (at == std::string::npos) {
    std::string field = text;
    if (removal == FieldRemoval::kRemove) text.clear();
    return field;
  }
  std::string field = text.substr(0, at);
  if (removal == FieldRemoval::kRemove) text.erase(0, at + delimiter.size());
  return field;
}

std::vector<std::string> SplitLines(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF skips two bytes, a lone CR or LF skips one: "a\r\nb" gives "a", "b", while "a\r\rb"
    // gives "a", "", "b".
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string_view NameOfLine(std::string_view line) {
  return line.substr(0, line.find('='));
}

std::string_view ExtensionOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = name.substr(dot);
  if (extension.find_first_of("\\:") != std::string_view::npos) return {};
  return extension;
}

std::string_view ValueOfLine(std::string_view line) {
  const std::size_t at = line.find('=');
  return at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
}

}  // namespace quire
