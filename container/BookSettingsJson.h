// BookSettings as one JSON object (what `quire-tool info` prints).
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "container/BookSettings.h"

namespace quire {

// Appends `utf8` as a JSON string literal: quotes, backslashes and control
// characters escaped.
void AppendJsonString(std::string& out, std::string_view utf8);

// One JSON object whose keys are the settings' field names in stored order
// (settings area, then tail block). Texts are decoded from Windows-1252; line
// lists are arrays of strings; a picture is the number of its stored bytes,
// or null when absent; Buttons is an array of {"Tag", "Caption", "Glyph"}.
// Records that a flag leaves out appear with their defaults (false, 0, "",
// null, []). One key per line, two-space indent, items of arrays one per line;
// ends with a newline.
std::string BookSettingsToJson(const BookSettings& settings);
// The same text written to `out` piece by piece, without holding it whole.
void WriteBookSettingsJson(std::ostream& out, const BookSettings& settings);
// The same with `file_table` in place of settings.FileTable (for a table
// left in the container; see BookContainer::FileTableCopy).
void WriteBookSettingsJson(std::ostream& out, const BookSettings& settings,
                           std::span<const std::string_view> file_table);

}  // namespace quire
