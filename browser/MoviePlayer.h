// What the book's pages get so that their Flash movies play: a script in the
// page's own world, run before the page's scripts in every frame of every
// "eapp" page, that
// - puts the plug-in's entry in navigator.plugins and navigator.mimeTypes
//   ("Shockwave Flash", version 32) at once, so that detection scripts find
//   Flash and write their movies; the player's scripts still load only
//   when a movie appears;
// - answers fetch() for the page's own scheme through XMLHttpRequest (the
//   engine's fetch() refuses custom schemes before Qt 6.6; from 6.6 on the
//   scheme allows it and this part is left out) and for the book's
//   temporary folder ("file:"), where the movies are, which fetch() never
//   loads; the answer is a Response with the status, the content type and
//   the url set;
// - refuses Ruffle's requests to anything but the book and its temporary
//   folder;
// - when the document holds an <object> or <embed> (at its end, or added
//   later), loads Ruffle from kRufflePath with a configuration that plays
//   movies as the plug-in did: at once, with sound, no splash screen, no
//   click-to-play overlay; a movie's fscommand calls the page's
//   NAME_DoFSCommand(command, args), NAME being the movie's id or name;
//   before the player takes an element in, an <object> with an id and no
//   name is given its id as name (the movie's ExternalInterface.objectID),
//   and a movie of the book (its temporary folder or the page's own host)
//   under allowScriptAccess="sameDomain" may script its page;
//   for a Flash movie, the player's module is asked for at once, while the
//   player's scripts load;
// - tells whether the document's movies have drawn their first frame
//   (MovieFramesQuery).
// A page without movies keeps its behaviour apart from fetch()'s answer.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QWebEngineProfile;

namespace quire {

enum class FetchShim { kSameScheme, kFilesOnly };

// kSameScheme on an engine whose fetch() refuses custom schemes.
FetchShim FetchShimForThisEngine();

// The script text (exposed so tests can read it). `module_names` are the
// player's WebAssembly modules under kRufflePath, asked for as soon as a
// document shows a Flash movie.
QString MoviePlayerScript(FetchShim shim, const std::vector<std::string>& module_names = {});

// A script for the page's main world whose value says where the movies of
// the top document stand: "none" (no movie player on the page), "waiting"
// (not every movie has drawn yet) or "drawn" (each has drawn its first frame).
QString MovieFramesQuery();

// The same, with how many milliseconds ago the last of those movies drew
// its first frame: an array [state, age], the age null unless "drawn".
// The moment is the page's own, however late the answer is read.
QString MovieFramesTimingQuery();

// Installs (or replaces) the script on every page of `profile`.
void InstallMoviePlayer(QWebEngineProfile& profile, FetchShim shim,
                        const std::vector<std::string>& module_names = {});

}  // namespace quire
