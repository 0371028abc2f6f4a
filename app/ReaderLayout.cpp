/*
 * Implements the window rules the header declares, as plain arithmetic with no display: captions
 * are measured through a callback, so no font is needed here. PlaceToolbarButtons gives each
 * button a width and a left edge. FitToolbar takes those places and splits a panel's width between
 * shown buttons, the overflow menu and the header picture. The remaining functions are small
 * lookups and conversions that read nothing but constant tables.
 */
#include "app/ReaderLayout.h"

#include <algorithm>
#include <charconv>

#include "navigation/ReaderCommands.h"
#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire {

std::vector<ToolbarButtonPlace> PlaceToolbarButtons(
    const std::vector<ToolbarButtonRecord>& buttons, bool show_captions, bool has_bookmarks,
    const std::function<int(const std::string&)>& caption_width) {
  std::vector<ToolbarButtonPlace> places;
  places.reserve(buttons.size());
  int left = 0;
  for (const ToolbarButtonRecord& record : buttons) {
    ToolbarButtonPlace place;
    place.tag = record.Tag;
    place.caption = show_captions ? record.Caption : std::string();
    // An empty caption is never measured, so such a button is 50 wide; a 30-pixel caption gives
    // max(36, 50) = 50, a 60-pixel one gives 66.
    const int measured = place.caption.empty() ? 0 : caption_width(place.caption);
    place.width = std::max(measured + kCaptionPadding, kMinimumButtonWidth);
    const std::optional<ReaderCommand> command = CommandForToolbarTag(record.Tag);
    place.visible =
        command.has_value() && !(*command == ReaderCommand::kBookmarkMenu && !has_bookmarks);
    // A hidden button still records the current left edge, but only visible buttons move it on, so
    // hidden ones take no room.
    place.left = left;
    if (place.visible) left += place.width;
    places.push_back(std::move(place));
  }
  return places;
}

ToolbarFit FitToolbar(const std::vector<ToolbarButtonPlace>& places, int room, int picture_width,
                      int picture_height) {
  ToolbarFit fit;
  fit.shown.assign(places.size(), false);
  int buttons = 0;
  for (const ToolbarButtonPlace& place : places) {
    if (place.visible) buttons += place.width;
  }
  const bool has_picture = picture_width > 0 && picture_height > 0;
  const int full_picture = has_picture ? picture_width : 0;
  // The picture may shrink to half its width but never below 1 pixel; a 201-wide picture may go
  // down to 100.
  const int least_picture = has_picture ? std::max(picture_width / 2, 1) : 0;
  int picture = 0;
  // Room 500, buttons 300, picture 400: 300 + 200 fits, so every visible button shows and the
  // picture gets min(400, 200) = 200.
  if (buttons + least_picture <= room) {
    for (std::size_t i = 0; i < places.size(); ++i) fit.shown[i] = places[i].visible;
    picture = std::min(full_picture, room - buttons);
  } else {
    fit.overflow = true;
    int budget = room - kOverflowButtonWidth - least_picture;
    if (budget < 0) budget = room - kOverflowButtonWidth;  // the picture goes
    int used = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (!places[i].visible) continue;
      // The loop stops at the first button that does not fit rather than skipping it, so shown
      // buttons are always a leading run and later, narrower ones go to the overflow menu too.
      if (used + places[i].width > budget) break;
      fit.shown[i] = true;
      used += places[i].width;
    }
    fit.overflow_left = used;
    const int left_over = room - used - kOverflowButtonWidth;
    // A picture that would fall below half its width is dropped entirely, leaving picture at 0.
    if (left_over >= least_picture) picture = std::min(full_picture, left_over);
  }
  if (picture > 0) {
    fit.picture_width = picture;
    // Rounded, and at least one pixel high.
    fit.picture_height = std::max(
        1, static_cast<int>((static_cast<long long>(picture_height) * picture + picture_width / 2) /
                            picture_width));
  }
  return fit;
}

std::string CommandCaption(ReaderCommand command) {
  struct Row {
    ReaderCommand command;
    const char* caption;
  };
  static constexpr Row kCaptions[] = {
      {ReaderCommand::kBack, "Back"},       {ReaderCommand::kNext, "Next"},
      {ReaderCommand::kRefresh, "Refresh"}, {ReaderCommand::kHome, "Home"},
      {ReaderCommand::kStop, "Stop"},       {ReaderCommand::kFontSizeMenu, "Font size"},
      {ReaderCommand::kPrint, "Print"},     {ReaderCommand::kBookmarkMenu, "Bookmarks"},
      {ReaderCommand::kSearch, "Search"},   {ReaderCommand::kAbout, "About"},
      {ReaderCommand::kExit, "Exit"},
  };
  for (const Row& row : kCaptions) {
    if (row.command == command) return row.caption;
  }
  return {};
}

bool HasPrintTag(const std::vector<ToolbarButtonRecord>& buttons) {
  return std::any_of(buttons.begin(), buttons.end(), [](const ToolbarButtonRecord& record) {
    return CommandForToolbarTag(record.Tag) == ReaderCommand::kPrint;
  });
}

double ZoomFactorForLevel(int level) {
  static constexpr std::array<double, 5> kFactors = {8.0 / 12, 10.0 / 12, 1.0, 14.0 / 12,
                                                     16.0 / 12};
  // Callers must treat 0 as no level; SetFontSize returns without changing anything on it.
  if (level < 0 || level >= static_cast<int>(kFactors.size())) return 0;
  return kFactors[static_cast<std::size_t>(level)];
}

std::string DefaultTitle(std::string_view executable_path) {
  const std::size_t slash = executable_path.find_last_of("/\\");
  std::string_view name =
      slash == std::string_view::npos ? executable_path : executable_path.substr(slash + 1);
  // Everything after the first dot goes, so "reader.v2.exe" gives "reader"; a name that starts
  // with a dot becomes empty.
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // A one-letter name is returned unchanged.
  if (title.size() > 1) title = title.substr(0, 1) + AsciiLower(title.substr(1));
  return title;
}

std::string CreditText(std::string_view creator, std::string_view holder) {
  std::string text = "Created with ";
  text += creator;
  text += '\r';
  text += "\xA9 ";
  text += holder;
  return text;
}

std::string AboutLinkAddress(std::string_view line) {
  // An '@' anywhere in the line is enough to get the mailto prefix.
  if (line.find('@') != std::string_view::npos) return "mailto:" + std::string(line);
  return std::string(line);
}

bool BlackTextOn(std::uint32_t book_color) {
  const std::uint32_t red = book_color & 0xFF, green = (book_color >> 8) & 0xFF,
                      blue = (book_color >> 16) & 0xFF;
  // Rec. 601 luma, in thousandths.
  return red * 299 + green * 587 + blue * 114 >= 128 * 1000;
}

ScreenRect KeepInside(ScreenRect wanted, const ScreenRect& available) {
  // The size is shrunk first so that the clamp bounds below never cross when available.width is
  // not negative.
  wanted.width = std::min(wanted.width, available.width);
  wanted.height = std::min(wanted.height, available.height);
  wanted.left =
      std::clamp(wanted.left, available.left, available.left + available.width - wanted.width);
  wanted.top =
      std::clamp(wanted.top, available.top, available.top + available.height - wanted.height);
  return wanted;
}

std::optional<double> FontScaleForScaleFactor(std::string_view value) {
  // Whatever the locale: Qt reads the variable with a full stop too.
  double factor = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), factor);
  // The whole string must be a number: "0.5x" gives nothing, "0.75" gives 0.75.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (!(factor > 0 && factor < 1)) return std::nullopt;
  return factor;
}

int ClampWindowExtent(std::int32_t extent, int most) {
  // std::clamp needs `most` to be at least 100.
  return std::clamp(extent, 100, most);
}

WindowSize WindowSizeFor(std::int32_t width, std::int32_t height, int most_width, int most_height) {
  const bool given = width != 0 && height != 0;
  // Given only when both are nonzero; (800, 0) keeps 800, takes the default height, and reports
  // given as false.
  if (!given) {
    width = width == 0 ? kDefaultWindowWidth : width;
    height = height == 0 ? kDefaultWindowHeight : height;
  }
  return {ClampWindowExtent(width, most_width), ClampWindowExtent(height, most_height), given};
}

}  // namespace quire
