// Helpers for the books' text records: TAB-separated fields, line lists and
// name=value lines. All work on bytes in the book's code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quire {

enum class FieldRemoval { kKeep, kRemove };

// The text before the first occurrence of `delimiter` (all of `text` when it
// does not occur). With kRemove, that part and the delimiter are taken off
// `text` (which becomes empty when the delimiter does not occur).
std::string FetchField(std::string& text, std::string_view delimiter,
                       FieldRemoval removal = FieldRemoval::kRemove);

// Splits a line list's text: a line ends at CR, LF or CR LF; a NUL byte ends
// the whole text; a final line break adds no empty line; empty lines inside
// count.
std::vector<std::string> SplitLines(std::string_view text);

// The name of a name=value line: the text before the first "=" (the whole
// line when it has none).
std::string_view NameOfLine(std::string_view line);
// The extension of a book file name: the text from its last "." to the end,
// provided no "\\" or ":" follows that dot; otherwise empty. "/" does not end
// an extension, so "book.old/readme" has the extension ".old/readme".
std::string_view ExtensionOfName(std::string_view name);

// The value of a name=value line: everything after the first "=" (empty when
// it has none).
std::string_view ValueOfLine(std::string_view line);

}  // namespace quire
