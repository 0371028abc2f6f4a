/*
 * Exercises the reader window's pure layout and parsing helpers without any window.
 * PlaceToolbarButtons lays out toolbar buttons, and FitToolbar then trims such places to a given
 * width. Other tests cover window rectangles and sizes, scale factors, text contrast, print tag
 * and zoom levels, titles and credits, and ParseReaderCommandLine's accepted and rejected
 * arguments. Each test is a table of cases run under SCOPED_TRACE, so a failure names its row.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/ReaderLayout.h"

namespace quire {
namespace {

// Every caption is 8 pixels a character in these tests.
int EightPerCharacter(const std::string& caption) {
  // With 8 pixels a character, the expected widths below follow max(50, caption width + 6). For
  // example, "Refresh" is 56 pixels, so its button is 62 wide, and "Next" is 32 pixels, so its
  // button is 50 wide.
  return static_cast<int>(caption.size()) * 8;
}

std::vector<ToolbarButtonRecord> Records(const std::vector<std::pair<int, std::string>>& rows) {
  std::vector<ToolbarButtonRecord> records;
  // The first field is left empty, and the order is kept, because the tests match each place to
  // its record by position.
  for (const auto& [tag, caption] : rows) records.push_back({std::nullopt, tag, caption});
  return records;
}

// Lefts add up the widths of visible buttons only: 0, 50, 100, 162, 212, 262, 340. Tag 7 is hidden
// without bookmarks and keeps its width 78 but takes no room, so Search starts at 390. In these
// rows, tags 10, 12 and -1 select no command and are hidden.
TEST(ReaderLayoutTest, ToolbarButtonsCloseUpAroundHiddenOnes) {
  struct Case {
    const char* why;
    std::vector<std::pair<int, std::string>> buttons;
    bool show_captions;
    bool has_bookmarks;
    // left and width of each button; -1 marks a hidden one
    std::vector<std::pair<int, int>> expected;
  };
  const Case kCases[] = {
      {"all tags, no bookmarks: tag 7 hidden, the rest side by side",
       {{0, "Back"},
        {1, "Next"},
        {2, "Refresh"},
        {3, "Home"},
        {4, "Stop"},
        {5, "Font size"},
        {6, "Print"},
        {7, "Bookmarks"},
        {8, "Search"},
        {9, "About"},
        {11, "Exit"}},
       true,
       false,
       {{0, 50},
        {50, 50},
        {100, 62},
        {162, 50},
        {212, 50},
        {262, 78},
        {340, 50},
        {-1, 78},
        {390, 54},
        {444, 50},
        {494, 50}}},
      {"with bookmarks the bookmark button shows",
       {{7, "Marks"}, {0, "Back"}},
       true,
       true,
       {{0, 50}, {50, 50}}},
      {"a tag that selects no command is hidden and takes no room",
       {{0, "Back"}, {10, "Ten"}, {12, "Twelve"}, {-1, "Minus"}, {1, "Next"}},
       true,
       true,
       {{0, 50}, {-1, 50}, {-1, 54}, {-1, 50}, {50, 50}}},
      {"captions off: every button is exactly 50 wide",
       {{0, "A very long caption"}, {1, "Next"}},
       false,
       true,
       {{0, 50}, {50, 50}}},
      {"an empty caption is 50 wide", {{0, ""}}, true, true, {{0, 50}}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto places = PlaceToolbarButtons(Records(row.buttons), row.show_captions,
                                            row.has_bookmarks, EightPerCharacter);
    // ASSERT rather than EXPECT, since the loop below indexes places and expected together.
    ASSERT_EQ(places.size(), row.expected.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(i);
      const bool visible = row.expected[i].first >= 0;
      EXPECT_EQ(places[i].visible, visible);
      // A hidden button's left is not checked, but its width still is.
      if (visible) {
        EXPECT_EQ(places[i].left, row.expected[i].first);
      }
      EXPECT_EQ(places[i].width, row.expected[i].second);
      // Places come back one per record, in input order, carrying each record's tag.
      EXPECT_EQ(places[i].tag, row.buttons[i].first);
    }
  }
}

// Together the three visible buttons span 0 to 150, and the picture is 100x40.
TEST(ReaderLayoutTest, ToolbarFitsItsWidth) {
  // Three buttons 50 wide and one without a place, between the first two.
  std::vector<ToolbarButtonPlace> places(4);
  for (ToolbarButtonPlace& place : places) {
    place.visible = true;
    place.width = 50;
  }
  // The hidden button keeps its width but has no left, which mirrors what PlaceToolbarButtons
  // gives for a hidden tag.
  places[1].visible = false;
  places[2].left = 50;
  places[3].left = 100;
  struct Case {
    const char* why;
    int room;
    int picture_width, picture_height;
    std::vector<bool> shown;
    bool overflow;
    int overflow_left;
    int fitted_width, fitted_height;
  };
  // Trace: at 210 the 60 pixels left shrink the picture to 60x24, keeping 100:40. At 199 even half
  // the picture (50) no longer fits beside 150 of buttons, so button 3 moves into the menu, whose
  // button takes its place at 100, and the picture gets 75x30 of what remains. At 80, 56 pixels
  // are left beside the menu button, so the picture is 56x22, with 22.4 rounded down.
  const Case kCases[] = {
      {"room for all and the whole picture", 300, 100, 40, {1, 0, 1, 1}, false, 0, 100, 40},
      {"the picture shrinks, keeping its aspect", 210, 100, 40, {1, 0, 1, 1}, false, 0, 60, 24},
      {"down to half its width", 200, 100, 40, {1, 0, 1, 1}, false, 0, 50, 20},
      {"then the last button goes into the menu, and the picture takes what is left",
       199,
       100,
       40,
       {1, 0, 1, 0},
       true,
       100,
       75,
       30},
      {"no button fits: all in the menu, the picture beside its button",
       80,
       100,
       40,
       {0, 0, 0, 0},
       true,
       0,
       56,
       22},
      {"not even half the picture fits beside the menu button: it goes",
       60,
       100,
       40,
       {0, 0, 0, 0},
       true,
       0,
       0,
       0},
      {"no picture, room for all", 150, 0, 0, {1, 0, 1, 1}, false, 0, 0, 0},
      {"no picture, one short", 149, 0, 0, {1, 0, 1, 0}, true, 100, 0, 0},
      {"narrower than the menu button", 10, 0, 0, {0, 0, 0, 0}, true, 0, 0, 0},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // FitToolbar gets the places as PlaceToolbarButtons would give them, already laid side by side
    // from 0.
    const ToolbarFit fit = FitToolbar(places, row.room, row.picture_width, row.picture_height);
    EXPECT_EQ(fit.shown, row.shown);
    EXPECT_EQ(fit.overflow, row.overflow);
    if (row.overflow) {
      EXPECT_EQ(fit.overflow_left, row.overflow_left);
    }
    EXPECT_EQ(fit.picture_width, row.fitted_width);
    EXPECT_EQ(fit.picture_height, row.fitted_height);
    // Nothing overlaps: the buttons and the menu button end where the
    // picture begins.
    int end = fit.overflow ? fit.overflow_left + kOverflowButtonWidth : 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (fit.shown[i]) end = std::max(end, places[i].left + places[i].width);
    }
    // A dropped picture has width 0, so there is nothing to compare the buttons' end against.
    if (fit.picture_width > 0) {
      EXPECT_LE(end, row.room - fit.picture_width);
    }
  }
}

// KeepInside moves a window before it shrinks it. For example, 500+300 overshoots 640, so x
// becomes 340, and 300+200 overshoots 400, so y becomes 200, with the size kept. Only a window
// bigger than the available area is cut to it. A screen offset to 1280,24 pulls the window's left
// and top to those edges.
TEST(ReaderLayoutTest, WindowsAreKeptInsideTheScreen) {
  struct Case {
    const char* why;
    ScreenRect wanted, available, expected;
  };
  const Case kCases[] = {
      {"already inside", {10, 20, 300, 200}, {0, 0, 640, 400}, {10, 20, 300, 200}},
      {"moved in, not shrunk", {500, 300, 300, 200}, {0, 0, 640, 400}, {340, 200, 300, 200}},
      {"larger than the screen: shrunk and moved",
       {149, 141, 700, 500},
       {0, 0, 640, 400},
       {0, 0, 640, 400}},
      {"a screen that does not start at 0, panels taken off",
       {-50, 0, 200, 100},
       {1280, 24, 1024, 744},
       {1280, 24, 200, 100}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(KeepInside(row.wanted, row.available), row.expected);
  }
}

TEST(ReaderLayoutTest, ScaleFactorsBelowOneShrinkTheFontsInstead) {
  struct Case {
    const char* value;
    std::optional<double> font_scale;
  };
  // Only a value written wholly as a number strictly between 0 and 1 gives a font scale. A value
  // of 1 or more, zero, a negative, empty text, a trailing suffix or a word all give none.
  const Case kCases[] = {
      {"0.75", 0.75},          {"0.5", 0.5},           {"1", std::nullopt}, {"2", std::nullopt},
      {"0", std::nullopt},     {"-0.5", std::nullopt}, {"", std::nullopt},  {"0.75x", std::nullopt},
      {"small", std::nullopt},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(FontScaleForScaleFactor(row.value), row.font_scale);
  }
}

TEST(ReaderLayoutTest, ToolbarTextContrastsWithTheBooksColour) {
  struct Case {
    std::uint32_t color;  // 0x00BBGGRR
    bool black;
  };
  // Black text is expected on the light colours, including bright green and yellow. White text is
  // expected on black, navy and pure red.
  const Case kCases[] = {
      {0x00FFFFFF, true},  {0x00000000, false}, {0x00F0E0D0, true},  // light blue-grey
      {0x00800000, false},                                           // navy
      {0x0000FFFF, true},                                            // yellow
      {0x000000FF, false},                                           // red
      {0x0000FF00, true},                                            // green (bright)
  };
  for (const Case& row : kCases) {
    EXPECT_EQ(BlackTextOn(row.color), row.black) << std::hex << row.color;
  }
}

TEST(ReaderLayoutTest, PrintTagAndZoomLevels) {
  // Tag 6 among the records means printing is offered, while tag 16 does not count as it.
  EXPECT_TRUE(HasPrintTag(Records({{0, ""}, {6, ""}})));
  EXPECT_FALSE(HasPrintTag(Records({{0, ""}, {16, ""}})));
  // Smallest to biggest, medium unchanged, strictly growing; no level
  // outside 0..4.
  EXPECT_DOUBLE_EQ(ZoomFactorForLevel(2), 1.0);
  for (int level = 1; level <= 4; ++level) {
    EXPECT_GT(ZoomFactorForLevel(level), ZoomFactorForLevel(level - 1));
  }
  // Levels outside 0..4 give 0 instead of a factor.
  EXPECT_EQ(ZoomFactorForLevel(-1), 0);
  EXPECT_EQ(ZoomFactorForLevel(5), 0);
}

TEST(ReaderLayoutTest, TitlesAndAboutTexts) {
  // The title is the last path part after either slash kind, cut at its first dot, with every
  // letter after the first lowercased. The name "quire" has no dot and no folder, so it stays
  // whole.
  EXPECT_EQ(DefaultTitle("/opt/books/READER.EXE"), "Reader");
  // The first letter stays as it is.
  EXPECT_EQ(DefaultTitle("C:\\Books\\myBook.v2.exe"), "mybook");
  EXPECT_EQ(DefaultTitle("quire"), "quire");
  // The credit joins its two lines with a carriage return rather than a newline.
  EXPECT_EQ(CreditText("Maker", "Owner"), "Created with Maker\r\xA9 Owner");
  // An address containing @ becomes a mailto: link, and a web address passes unchanged.
  EXPECT_EQ(AboutLinkAddress("someone@example.org"), "mailto:someone@example.org");
  EXPECT_EQ(AboutLinkAddress("http://example.org/"), "http://example.org/");
  // Window extents are clamped into 100..8192, so even the largest int gives 8192.
  EXPECT_EQ(ClampWindowExtent(-600), 100);
  EXPECT_EQ(ClampWindowExtent(800), 800);
  EXPECT_EQ(ClampWindowExtent(2147483647), 8192);
}

// A zero side counts as not given and falls back to 800 wide or 600 high. The default is itself
// clamped to the limit, so 0,0 with a limit of 500 gives 500x500. Given is true only when both
// sides are nonzero, so -5,300 counts as given, and -5 is clamped to 100.
TEST(ReaderLayoutTest, AWindowSizeOfZeroIsNoneGiven) {
  struct Case {
    const char* why;
    std::int32_t width, height;
    int most;
    int shown_width, shown_height;
    bool given;
  };
  const Case kCases[] = {
      {"both given", 640, 480, 8192, 640, 480, true},
      {"none given: the default, sizeable", 0, 0, 8192, 800, 600, false},
      {"a width only", 700, 0, 8192, 700, 600, false},
      {"the default within a smaller limit", 0, 0, 500, 500, 500, false},
      {"a negative size is kept where a window can exist", -5, 300, 8192, 100, 300, true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // The same limit is passed for both width and height.
    const WindowSize size = WindowSizeFor(row.width, row.height, row.most, row.most);
    EXPECT_EQ(size.width, row.shown_width);
    EXPECT_EQ(size.height, row.shown_height);
    EXPECT_EQ(size.given, row.given);
  }
}

TEST(CommandLineTest, AcceptedForms) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    ReaderMode mode;
    const char* book;
    const char* output;
    const char* page;
    // Rows that leave state_file out expect no state file at all.
    const char* state_file = "";
  };
  // A server switch, after a slash or a dash and in any letter case, ends the run at once even
  // when a book is named. Help given anywhere wins, even after an unknown option or --version.
  const Case kCases[] = {
      {"no argument: the executable itself", {}, ReaderMode::kRead, "", "", ""},
      {"a book", {"book.exe"}, ReaderMode::kRead, "book.exe", "", ""},
      {"server switch after a slash", {"/RegServer"}, ReaderMode::kEndAtOnce, "", "", ""},
      {"server switch after a dash, with a book",
       {"book.exe", "-unregserver"},
       ReaderMode::kEndAtOnce,
       "",
       "",
       ""},
      {"screenshot",
       {"--screenshot", "a.png", "book.exe"},
       ReaderMode::kScreenshot,
       "book.exe",
       "a.png",
       ""},
      {"PDF of a named page",
       {"--print-pdf", "a.pdf", "--page", "book/b.htm", "book.exe"},
       ReaderMode::kPrintPdf,
       "book.exe",
       "a.pdf",
       "book/b.htm"},
      {"load timing", {"--time-load", "book.exe"}, ReaderMode::kTimeLoad, "book.exe", "", ""},
      {"load timing with remembered books",
       {"--time-load", "--state", "books.tsv", "book.exe"},
       ReaderMode::kTimeLoad,
       "book.exe",
       "",
       "",
       "books.tsv"},
      {"help", {"--help"}, ReaderMode::kHelp, "", "", ""},
      {"short help after other arguments, even a wrong one",
       {"book.exe", "--zoom", "-h"},
       ReaderMode::kHelp,
       "",
       "",
       ""},
      {"version", {"--version"}, ReaderMode::kVersion, "", "", ""},
      {"help wins over version", {"--version", "--help"}, ReaderMode::kHelp, "", "", ""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const Result<ReaderCommandLine> line = ParseReaderCommandLine(row.arguments);
    ASSERT_TRUE(line.ok()) << line.status().message();
    EXPECT_EQ(line->mode, row.mode);
    // In these three modes nothing but the mode is checked, so their other fields are left
    // unchecked.
    if (row.mode == ReaderMode::kEndAtOnce || row.mode == ReaderMode::kHelp ||
        row.mode == ReaderMode::kVersion) {
      continue;
    }
    EXPECT_EQ(line->book, row.book);
    EXPECT_EQ(line->output, row.output);
    EXPECT_EQ(line->page, row.page);
    EXPECT_EQ(line->state_file, row.state_file);
  }
  // A hit opened from the library: its page in the window, the phrase (in
  // UTF-8) highlighted there.
  const Result<ReaderCommandLine> hit =
      ParseReaderCommandLine({"--page", "book/b.htm", "--highlight",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e",
                              "book.exe"});
  ASSERT_TRUE(hit.ok()) << hit.status().message();
  EXPECT_EQ(hit->mode, ReaderMode::kRead);
  EXPECT_EQ(hit->page, "book/b.htm");
  // The literal is split after \x9F because otherwise the hex escape would take the following "e"
  // as one more hex digit.
  EXPECT_EQ(hit->highlight,
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(hit->book, "book.exe");
  // The search timing's phrase is taken as it is, even one that looks like
  // an option.
  const Result<ReaderCommandLine> timing =
      ParseReaderCommandLine({"--time-search", "--in place", "book.exe"});
  ASSERT_TRUE(timing.ok()) << timing.status().message();
  EXPECT_EQ(timing->mode, ReaderMode::kTimeSearch);
  // The value after --time-search is taken as it is, even when it starts with "--", so it is never
  // read as an option.
  EXPECT_EQ(timing->phrase, "--in place");
  EXPECT_EQ(timing->book, "book.exe");
}

TEST(CommandLineTest, RejectedForms) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case kCases[] = {
      {"two books", {"a.exe", "b.exe"}, "more than one book given: \"a.exe\" and \"b.exe\""},
      {"unknown option", {"--zoom"}, "unknown option \"--zoom\""},
      {"help misspelt", {"--hlep"}, "unknown option \"--hlep\""},
      {"a switch that only looks like the server switch",
       {"/REGSERVERX"},
       "more than one book given"},
      {"screenshot without a file", {"--screenshot"}, "option --screenshot needs a value"},
      {"screenshot without a book",
       {"--screenshot", "a.png"},
       "--screenshot, --print-pdf, --time-load and --time-search need a book"},
      {"two outputs",
       {"--screenshot", "a.png", "--print-pdf", "a.pdf", "b"},
       "only one of --screenshot, --print-pdf, --time-load and --time-search may be given"},
      {"remembered books while reading",
       {"--state", "books.tsv", "b"},
       "--state needs --time-load"},
      {"remembered books for a screenshot",
       {"--screenshot", "a.png", "--state", "books.tsv", "b"},
       "--state needs --time-load"},
      {"time-load with an output too",
       {"--time-load", "--screenshot", "a.png", "b"},
       "only one of --screenshot, --print-pdf, --time-load and --time-search may be given"},
      {"search timing without a phrase", {"--time-search"}, "option --time-search needs a value"},
      {"search timing without a book",
       {"--time-search", "x"},
       "--time-load and --time-search need a book"},
      {"a page without a book", {"--page", "x.htm"}, "--page needs a book"},
      {"a phrase to highlight without a book",
       {"--highlight", "x"},
       "--highlight needs a book read in the window"},
      {"a phrase to highlight in a screenshot",
       {"--screenshot", "a.png", "--highlight", "x", "b.exe"},
       "--highlight needs a book read in the window"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    std::vector<std::string> arguments = row.arguments;
    // With a book appended, "/REGSERVERX" becomes a second book rather than a server switch, so
    // the error is the one for two books.
    if (std::string(row.why).find("looks like") != std::string::npos) {
      arguments.push_back("book.exe");
    }
    const Result<ReaderCommandLine> line = ParseReaderCommandLine(arguments);
    ASSERT_FALSE(line.ok());
    // Messages are matched as substrings, which lets a row quote only part of a longer error. The
    // two-books row and the search-timing row without a book each quote just a piece of their
    // messages.
    EXPECT_NE(line.status().message().find(row.message), std::string::npos)
        << line.status().message();
  }
}

}  // namespace
}  // namespace quire
