// What the book's pages relied on in the browser control they were written
// for (the Internet Explorer 6-8 engine) and a current engine dropped, each
// given back through its current equivalent: a script in the page's own
// world, run at document creation in every frame whose page is the book's
// ("eapp"); web pages never get it. docs/COMPATIBILITY.md lists every item,
// what it maps to, and what cannot be given back.
//
// Written by hand: no library of Debian's gives these old interfaces to a
// current engine. The script adds only names the engine lacks, so what the
// engine still has (document.all, innerText, outerHTML, insertAdjacentHTML,
// <marquee>, quirks mode) stays its own, and a page that uses none of the
// old interfaces behaves as before. Its cost on such a page is the
// definitions and one look, at the document's end, for the old markup
// (<bgsound>, <xml>, "alpha(" in style sheets).
#pragma once

#include <QString>

class QWebEngineProfile;

namespace quire {

// The name the script is installed under in the profile's scripts.
inline constexpr char kPageCompatibilityScriptName[] = "quire-page-compatibility";

// The script text (exposed so tests can read it).
QString PageCompatibilityScript();

// Installs (or replaces) the script on every page of `profile`.
void InstallPageCompatibility(QWebEngineProfile& profile);

}  // namespace quire
