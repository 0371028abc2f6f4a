#include "app/ReaderLayout.h"

#include <algorithm>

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
    const int measured = place.caption.empty() ? 0 : caption_width(place.caption);
    place.width = std::max(measured + kCaptionPadding, kMinimumButtonWidth);
    const std::optional<ReaderCommand> command = CommandForToolbarTag(record.Tag);
    place.visible =
        command.has_value() && !(*command == ReaderCommand::kBookmarkMenu && !has_bookmarks);
    place.left = left;
    if (place.visible) left += place.width;
    places.push_back(std::move(place));
  }
  return places;
}

bool HasPrintTag(const std::vector<ToolbarButtonRecord>& buttons) {
  return std::any_of(buttons.begin(), buttons.end(), [](const ToolbarButtonRecord& record) {
    return CommandForToolbarTag(record.Tag) == ReaderCommand::kPrint;
  });
}

double ZoomFactorForLevel(int level) {
  static constexpr std::array<double, 5> kFactors = {8.0 / 12, 10.0 / 12, 1.0, 14.0 / 12,
                                                     16.0 / 12};
  if (level < 0 || level >= static_cast<int>(kFactors.size())) return 0;
  return kFactors[static_cast<std::size_t>(level)];
}

std::string DefaultTitle(std::string_view executable_path) {
  const std::size_t slash = executable_path.find_last_of("/\\");
  std::string_view name =
      slash == std::string_view::npos ? executable_path : executable_path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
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
  if (line.find('@') != std::string_view::npos) return "mailto:" + std::string(line);
  return std::string(line);
}

bool BlackTextOn(std::uint32_t book_color) {
  const std::uint32_t red = book_color & 0xFF, green = (book_color >> 8) & 0xFF,
                      blue = (book_color >> 16) & 0xFF;
  // Rec. 601 luma, in thousandths.
  return red * 299 + green * 587 + blue * 114 >= 128 * 1000;
}

int ClampWindowExtent(std::int32_t extent, int most) {
  return std::clamp(extent, 100, most);
}

}  // namespace quire
