// Escaping of the fields of the TAB-separated lines Quire writes (the
// reader's memory of books, quire-tool's listings): backslash, TAB, LF and CR
// become "\\", "\t", "\n" and "\r", so that a field never holds a TAB or
// a line break.
#pragma once

#include <string>
#include <string_view>

namespace quire {

std::string EscapeTabField(std::string_view text);
// The field EscapeTabField wrote, into `out`; false for a lone backslash at
// the end or an escape it does not write.
bool UnescapeTabField(std::string_view text, std::string& out);

}  // namespace quire
