// Books built in memory for the container's tests.
#pragma once

#include <string>
#include <vector>

#include "container/BookContainer.h"
#include "container/BookWriter.h"

namespace quire::testing {

// A small BMP-like picture: the reader never decodes pictures, so any bytes do.
inline std::string Picture(const std::string& tag) {
  // The "BM" prefix is the two bytes a BMP file starts with; `tag` keeps each picture distinct, so
  // a mixed-up field shows in comparisons.
  return "BM" + tag;
}

// Settings with every optional record present: intro picture, toolbar with
// captions, header picture, sales page.
inline BookSettings FullSettings() {
  BookSettings settings;
  settings.Bookmarks = {"eapp://book/index.htm\tStart\t", "http://example.org/\tSite\t*"};
  settings.WindowWidth = 800;
  settings.WindowHeight = -600;  // any value round-trips
  settings.StartMaximized = true;
  settings.SizeableBorder = false;
  settings.AllowCopy = true;
  settings.SequentialNavigation = false;
  // Holds bytes above 0x7F and a CR LF pair, so text conversion and line breaks are both
  // exercised.
  settings.AboutText = "About \xE9t\xE9\r\nline two";
  settings.ShowStatusBar = true;
  settings.ShowIntro = true;
  settings.IntroIsPicture = true;
  settings.SplashPicture = Picture("splash");
  settings.SplashSeconds = 3;
  settings.SplashClickCloses = true;
  settings.ShowToolbar = true;
  settings.ToolbarAtBottom = true;
  settings.ToolbarColor = 0x00C0FFEE;
  settings.ShowCaptions = true;
  // The three buttons cover a picture with text, no picture, and a picture with empty text.
  settings.Buttons = {
      {Picture("back"), 0, "Back"}, {std::nullopt, 7, "Marks"}, {Picture("exit"), 11, ""}};
  settings.BookId = "0123456789ABCDEF";
  settings.Title = "A \x93quoted\x94 title";
  settings.PageVariables = {"title=The Book", "year=2024"};
  settings.ShowHeaderPicture = true;
  settings.HeaderTransparent = true;
  settings.HeaderPicture = Picture("header");
  settings.HeaderLink = "http://example.org/";
  settings.HasSalesPage = true;
  settings.SalesPageText = "<html>buy</html>";
  settings.CreatorName = "Quire tests";
  settings.AboutLinkText1 = "http://example.org/";
  settings.AboutLinkText2 = "mailto:someone@example.org";
  settings.HolderName = "Someone";
  // The explicit length keeps the embedded zero bytes that a plain literal would end at.
  settings.AboutIcon = std::string("\0\0\1\0icon", 8);
  return settings;
}

// Edge cases: an empty file, a name with a byte above 0x7F, and a page holding a <%title%>
// placeholder that the title page variable in FullSettings names.
inline std::vector<StoredFile> SampleFiles() {
  return {
      {"book/index.htm", "<html><%title%></html>", "*", "*", ""},
      {"book/pictures/dot.gif", "GIF89a", "", "", ""},
      {"book/empty.txt", "", "*", "", ""},
      {"book/caf\xE9.htm", "accent", "*", "*", ""},
  };
}

inline std::string SampleBook() {
  auto book = BuildBookExecutable(SampleFiles(), FullSettings());
  // A failed build yields an empty string, which callers must treat as no book.
  return book.ok() ? *book : std::string();
}

}  // namespace quire::testing
