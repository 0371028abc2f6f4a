// Conversions between the URLs the web engine hands over and the 8-bit URLs
// the reader core works with. The engine gives URLs in ASCII with every
// non-ASCII character percent-encoded as UTF-8; a book names its files in its
// 8-bit code page (Windows-1252). No Qt here, so the rules can be tested alone.
#pragma once

#include <string>
#include <string_view>

namespace quire {

// Turns an engine URL (ASCII, UTF-8 escapes) into the reader's form: each
// run of escapes that spells UTF-8 characters the code page has is escaped
// again as the code page's bytes ("%C3%A9" becomes "%E9"). Escapes of ASCII
// bytes, escapes that are not valid UTF-8 and characters the code page lacks
// stay as they are; the protocol decodes escapes once, later.
std::string EngineUrlToBookUrl(std::string_view url);

// Turns a reader URL (8-bit code page text, as stored in a book) into text
// the engine accepts: bytes 0x80 and above become the UTF-8 escapes of their
// characters; everything else stays, escapes included.
std::string BookUrlToEngineUrl(std::string_view url);

// The "file://" address of a local `path` (bytes in the book's code page):
// decoded to UTF-8 and percent-encoded but for the unreserved characters and
// "/", so that the address names exactly that file, whatever its name holds
// ("?", "#", "%", spaces).
std::string FileUrlOfPath(std::string_view path);

}  // namespace quire
