/*
 * Tests the JSON form of book settings. AppendJsonString escapes a single string.
 * BookSettingsToJson writes every key in a fixed order, with defaults for absent records.
 * WriteBookSettingsJson streams the same text using a file table passed in separately.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "container/BookSettingsJson.h"

namespace quire {
namespace {

TEST(BookSettingsJsonTest, EscapesStrings) {
  struct Case {
    const char* why;
    std::string text;
    std::string json;
  };
  const Case kCases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\t\r\n\b\f", R"("\t\r\n\b\f")"},
      {"other controls as \\u", std::string("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")"},
      {"UTF-8 passes through", "\xC3\xA9", "\"\xC3\xA9\""},
      {"DEL and slash are plain", "\x7F/", "\"\x7F/\""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    std::string out;
    AppendJsonString(out, row.text);
    EXPECT_EQ(out, row.json);
  }
}

TEST(BookSettingsJsonTest, KeysInStoredOrderWithDefaultsForAbsentRecords) {
  BookSettings settings;
  settings.FileTable = {"book/a.htm=*\t*\t\t0", "book/caf\xE9.htm=\t\t\t9"};
  settings.WindowWidth = 640;
  settings.ShowToolbar = true;
  settings.ShowCaptions = true;
  settings.ToolbarColor = 0xFFFFFFFF;
  settings.Buttons = {{std::string("BM12"), 7, "Marks \x93"}, {std::nullopt, 11, ""}};
  settings.Title = "\x80 sign";
  settings.AboutIcon = std::string(3, 'x');
  // Code-page text comes out as UTF-8. A picture appears as its byte count, for example BM12 as 4,
  // or as null when absent. ToolbarColor is printed unsigned.
  EXPECT_EQ(BookSettingsToJson(settings), R"({
  "FileTable": [
    "book/a.htm=*\t*\t\t0",
    "book/café.htm=\t\t\t9"
  ],
  "Bookmarks": [],
  "WindowWidth": 640,
  "WindowHeight": 0,
  "StartMaximized": false,
  "SizeableBorder": false,
  "AllowCopy": false,
  "SequentialNavigation": false,
  "AboutText": "",
  "ShowStatusBar": false,
  "ShowIntro": false,
  "IntroIsPicture": false,
  "SplashPicture": null,
  "SplashSeconds": 0,
  "SplashClickCloses": false,
  "StartMessage": "",
  "ShowToolbar": true,
  "ToolbarAtBottom": false,
  "ToolbarColor": 4294967295,
  "ShowCaptions": true,
  "Buttons": [
    {"Tag": 7, "Caption": "Marks “", "Glyph": 4},
    {"Tag": 11, "Caption": "", "Glyph": null}
  ],
  "BookId": "",
  "Title": "€ sign",
  "PageVariables": [],
  "ShowHeaderPicture": false,
  "HeaderTransparent": false,
  "HeaderPicture": null,
  "HeaderLink": "",
  "HasSalesPage": false,
  "SalesPageText": "",
  "CreatorName": "",
  "AboutLinkText1": "",
  "AboutLinkText2": "",
  "HolderName": "",
  "AboutIcon": 3
}
)");
}

// The table passed in replaces the settings' own FileTable, so "ignored" never appears. The
// streamed text must equal BookSettingsToJson applied to a copy that holds that table.
TEST(BookSettingsJsonTest, StreamedWithATableFromElsewhere) {
  BookSettings settings;
  settings.FileTable = {"ignored"};
  std::ostringstream streamed;
  const std::vector<std::string_view> table = {"book/a.htm=\t\t\t0"};
  WriteBookSettingsJson(streamed, settings, table);
  BookSettings expected = settings;
  expected.FileTable = {"book/a.htm=\t\t\t0"};
  EXPECT_EQ(streamed.str(), BookSettingsToJson(expected));
}

}  // namespace
}  // namespace quire
