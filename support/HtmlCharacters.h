// The characters of a book page's text for people to read: the character
// set a page declares, text in that set turned into UTF-8, and HTML's
// character references. Used where page text is shown or exported; what the
// search matches is the page's bytes as they are (search/SearchRun.h), never
// these.
//
// No state; every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quire {

// Whether `bytes` are valid UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The character set label the page names in its first 2 KB ("charset="
// in a meta element, either `<meta charset=...>` or the content of an
// http-equiv Content-Type), as written; empty when it names none.
std::string DeclaredCharset(std::string_view page);

// `text`, bytes of a page that declares `charset` (a label as DeclaredCharset
// returns it, empty when the page declares none), as UTF-8:
//  - a UTF-8 label (utf-8, utf8, ...; and the UTF-16 labels, which a page's
//    own bytes cannot mean): the bytes as UTF-8, every byte of an invalid
//    sequence shown as U+FFFD;
//  - a Latin-1, ASCII or Windows-1252 label: Windows-1252, as browsers read
//    all of them;
//  - any other label the platform's converter (iconv) knows: that set, a
//    byte it cannot convert shown as U+FFFD;
//  - no label, or one nobody knows: UTF-8 when the bytes are valid UTF-8,
//    otherwise the books' code page, Windows-1252.
std::string PageTextToUtf8(std::string_view text, std::string_view charset);

// `text` (UTF-8) with HTML's character references replaced by their
// characters: named ones with their ";" (the HTML 4 set, and "&apos;"),
// decimal and hexadecimal ones with or without it. A number in 0x80..0x9F
// means the Windows-1252 character of that byte, and 0, a surrogate or a
// number above U+10FFFF means U+FFFD, as browsers read them. A reference
// nobody knows stays as written.
std::string DecodeHtmlReferences(std::string_view text);

// A page title as a list shows it: `title` (bytes of `page`, the text of its
// title element) in the page's character set, references decoded, and runs
// of spaces, tabs and line breaks made one space, none at either end, as
// browsers show a title.
std::string TitleForDisplay(std::string_view page, std::string_view title);

}  // namespace quire
