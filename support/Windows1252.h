// Conversions between the books' 8-bit code page (Windows-1252) and UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quire {

// Decodes Windows-1252 bytes to UTF-8. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same
// number, as Windows itself does.
std::string Windows1252ToUtf8(std::string_view bytes);

// Encodes UTF-8 text to Windows-1252. Returns nothing when the text is not
// valid UTF-8 or holds a character the code page lacks.
std::optional<std::string> Utf8ToWindows1252(std::string_view text);

// Like Utf8ToWindows1252, but a character the code page lacks (or an invalid
// sequence) becomes `replacement`.
std::string Utf8ToWindows1252Lossy(std::string_view text, char replacement = '?');

// Lower-cases one byte by the code page's own letter pairs: ASCII, the
// accented letters 0xC0..0xDE (but 0xD7, the multiplication sign) and the
// pairs S/s, OE/oe, Z/z with caron and Y with diaeresis.
char Windows1252Lower(char byte);
// Compares two byte strings ignoring letter case in Windows-1252.
bool EqualsIgnoringCase1252(std::string_view a, std::string_view b);

}  // namespace quire
