// The main window's fixed rules that need no display: the toolbar's button
// placement, the zoom levels of the font-size menu and the default title.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookSettings.h"
#include "navigation/ReaderCommands.h"

namespace quire {

// Height of the toolbar panel, and the narrowest a button may be.
inline constexpr int kToolbarHeight = 55;
inline constexpr int kMinimumButtonWidth = 50;
// Room added to a caption's width.
inline constexpr int kCaptionPadding = 6;

struct ToolbarButtonPlace {
  std::int32_t tag = 0;
  bool visible = false;
  int left = 0;  // meaningful for visible buttons
  int width = 0;
  std::string caption;  // empty when captions are off
};

// One place per record, in order: a button is hidden when its tag selects
// no command, or when it is the bookmark button (tag 7) and the book has no
// bookmarks; visible buttons stand side by side from 0, each
// max(caption width + 6, 50) wide; hidden ones take no room.
// `caption_width` measures a caption in the window's font.
std::vector<ToolbarButtonPlace> PlaceToolbarButtons(
    const std::vector<ToolbarButtonRecord>& buttons, bool show_captions, bool has_bookmarks,
    const std::function<int(const std::string&)>& caption_width);

// How the toolbar fits a panel of a given width: the buttons keep their
// places; a header picture that leaves too little room shrinks, keeping its
// aspect, down to half its width; past that, the buttons that do not fit go
// into an overflow menu whose button ("\u00bb") stands after the last shown
// one; when even that leaves no room for the half picture, the picture goes.
// Nothing ever lies on top of a button.
inline constexpr int kOverflowButtonWidth = 24;
struct ToolbarFit {
  // Per place: on the toolbar. A visible place that is not shown is in the
  // overflow menu.
  std::vector<bool> shown;
  bool overflow = false;
  int overflow_left = 0;  // meaningful with `overflow`
  // The header picture's size; 0 x 0 when it is not shown.
  int picture_width = 0;
  int picture_height = 0;
};
// `room` is the width from the toolbar's left edge to its right inner edge,
// where the picture ends; the picture's full size is `picture_width` x
// `picture_height` (0 x 0 for none).
ToolbarFit FitToolbar(const std::vector<ToolbarButtonPlace>& places, int room, int picture_width,
                      int picture_height);

// The caption of a command in menus (the overflow menu shows it for a
// button without a caption).
std::string CommandCaption(ReaderCommand command);

// True when some button record carries the print tag (6).
bool HasPrintTag(const std::vector<ToolbarButtonRecord>& buttons);

// The font-size menu: its captions and the level (0 smallest .. 4 biggest)
// each item sets, in menu order.
struct FontSizeItem {
  const char* caption;
  int level;
};
inline constexpr std::array<FontSizeItem, 5> kFontSizeItems = {
    {{"Biggest", 4}, {"Bigger", 3}, {"Medium", 2}, {"Smaller", 1}, {"Smallest", 0}}};

// The engine's zoom factor for a level: the old control's five text sizes
// were 8, 10, 12, 14 and 16 points against a 12-point medium, so the levels
// keep those ratios. Levels outside 0..4 have none (returns 0).
double ZoomFactorForLevel(int level);

// The application's title before a book names one: the executable's file
// name up to its first dot, every letter after the first in lower case
// ("READER.EXE" gives "Reader").
std::string DefaultTitle(std::string_view executable_path);

// The text of the About window's credit label: "Created with " + creator,
// a carriage return, "\xA9 " + holder (code-page bytes).
std::string CreditText(std::string_view creator, std::string_view holder);

// The address a link line of the About window opens: "mailto:" is put in
// front of a line holding "@".
std::string AboutLinkAddress(std::string_view line);

// Whether text on a book's colour (0x00BBGGRR, as stored) is drawn black
// (true) or white: whichever contrasts with the colour, by its luma, so that
// captions stay readable whatever the desktop's palette (a dark theme's
// white text on a book's light toolbar would vanish).
bool BlackTextOn(std::uint32_t book_color);

// A window size from the book, kept where a window can exist: at least
// 100 and at most `most` pixels (8192 unless told).
int ClampWindowExtent(std::int32_t extent, int most = 8192);

// The window's size for the book's width and height: a size of 0 is none
// given, and the window then opens at kDefaultWindowWidth x
// kDefaultWindowHeight (within `most`), sizeable whatever the book says.
struct WindowSize {
  int width;
  int height;
  bool given;  // false: the default was taken
};
WindowSize WindowSizeFor(std::int32_t width, std::int32_t height, int most_width = 8192,
                         int most_height = 8192);

// The rectangle `wanted` moved and shrunk as little as needed to lie inside
// `available` (a window kept on its screen).
struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};
ScreenRect KeepInside(ScreenRect wanted, const ScreenRect& available);

// The factor by which to shrink the fonts for a QT_SCALE_FACTOR `value`
// below 1, which Qt's widgets cannot draw (they lay out at the smaller size
// but paint at full size, cutting every text); nothing for any other value,
// which Qt handles itself.
std::optional<double> FontScaleForScaleFactor(std::string_view value);

// Headless runs draw the whole window, so they keep to a large screen's size
// whatever the book asks for.
inline constexpr int kHeadlessMostWidth = 3840;
inline constexpr int kHeadlessMostHeight = 2160;

}  // namespace quire
