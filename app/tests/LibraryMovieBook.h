// A book whose pages embed real Flash library movies of the books' era the
// way their authors did (swfobject 2.2's embedSWF with its installer movie,
// and the <object> that mediaelement 2.x wrote for Internet Explorer), for
// the tests that run them in the reader's headless modes and in its window.
// The libraries come from the npm registry through scripts/install-deps
// (.deps/library-movies/); without them the tests skip.
//
// Each page records what its callbacks heard in document.title, and when
// it has heard everything it expects, paints the whole page blue, so that a
// screenshot shows that the movie called its page.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "browser/tests/SwfWriter.h"

namespace quire::testing {

struct LibraryMoviePage {
  const char* name;   // file-table name
  const char* heard;  // document.title once every callback came
  bool green_movie;   // the page shows greeting.swf (green, then blue) at its top left
};

inline constexpr std::array<LibraryMoviePage, 2> kLibraryMoviePages = {{
    {"book/swfobject.htm", "embedded true, movie hello", true},
    {"book/activex-object.htm", "initialised", false},
}};

// The colour the page takes once its callbacks all came.
inline constexpr SwfColor kHeardColour{0, 0, 200};

// Writes the book's site under `site` and its settings file at `settings`
// (pages first, so the first page is the start page). False when the
// library movies are not installed.
inline bool WriteLibraryMovieBook(const std::filesystem::path& site,
                                  const std::filesystem::path& settings) {
  const std::filesystem::path libraries = QUIRE_LIBRARY_MOVIES_DIR;
  const auto read = [&](const char* name) {
    std::ifstream file(libraries / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  };
  const std::string swfobject = read("swfobject/index.js");
  const std::string express_install = read("swfobject/expressInstall.swf");
  const std::string flash_media = read("mediaelement/flashmediaelement.swf");
  if (swfobject.empty() || express_install.empty() || flash_media.empty()) return false;

  SwfWriter greeting(200, 100);
  greeting.SetBackground({0, 200, 0});
  greeting.AddRectangle(100, 0, 100, 100, {0, 0, 220});
  greeting.CallExternal("bookGreeting", "hello");
  greeting.Stop();
  greeting.ShowFrame();

  const auto record = [](const std::string& expected) {
    return "<script>var heard = []; function hear(text) { heard.push(text); heard.sort();"
           " document.title = heard.join(', ');"
           " if (document.title == '" +
           expected + "') document.documentElement.style.background = 'rgb(0,0,200)'; }</script>";
  };
  const std::string swfobject_page =
      "<html><head>" + record(kLibraryMoviePages[0].heard) +
      "<script>var module = {};</script>"  // the package's build ends in module.exports
      "<script src='swfobject.js'></script><script>"
      "function bookGreeting(text) { hear('movie ' + text); }"
      "swfobject.embedSWF('greeting.swf', 'slot', '200', '100', '9.0.0',"
      " 'expressInstall.swf', {}, {allowScriptAccess: 'sameDomain'}, {id: 'film'},"
      " function (event) { hear('embedded ' + event.success); });"
      "</script></head><body style='margin:0'><div id=slot>Flash is needed</div></body></html>";
  const std::string activex_page =
      "<html><head>" + record(kLibraryMoviePages[1].heard) +
      "<script>function player1_init() { hear('initialised'); }</script></head>"
      "<body style='margin:0'><object classid='clsid:D27CDB6E-AE6D-11cf-96B8-444553540000'"
      " id='player1' width=320 height=240><param name='movie' value='flashmediaelement.swf?1234'>"
      "<param name='allowScriptAccess' value='sameDomain'></object></body></html>";

  std::filesystem::create_directories(site / "book");
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(site / name, std::ios::binary) << bytes;
  };
  write("book/swfobject.htm", swfobject_page);
  write("book/activex-object.htm", activex_page);
  write("book/swfobject.js", swfobject);
  write("book/expressInstall.swf", express_install);
  write("book/flashmediaelement.swf", flash_media);
  write("book/greeting.swf", greeting.Bytes(SwfCompression::kZlib));
  std::ofstream(settings) << "File=book/swfobject.htm\nFile=book/activex-object.htm\n"
                             "File=book/swfobject.js\nFile=book/expressInstall.swf\n"
                             "File=book/flashmediaelement.swf\nFile=book/greeting.swf\n"
                             "WindowWidth=480\nWindowHeight=320\n";
  return true;
}

}  // namespace quire::testing
