/*
 * Holds the fixed table of picture formats and finds a format by file extension. The lookup strips
 * one leading dot and compares letters ignoring ASCII case, so "gif", ".GIF" and "Gif" all find
 * the GIF entry.
 */
#include "support/gui/PictureFormats.h"

#include <array>

#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire::gui {
namespace {

std::unique_ptr<Graphic> CreateGif() {
  return std::make_unique<GifGraphic>();
}

const std::array kFormats = {
    PictureFormat{"GIF", "Graphics Interchange Format", CreateGif},
};

}  // namespace

std::span<const PictureFormat> PictureFormats() {
  return kFormats;
}

const PictureFormat* PictureFormatForExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  for (const PictureFormat& format : kFormats) {
    if (EqualsIgnoringAsciiCase(extension, format.extension)) return &format;
  }
  return nullptr;
}

}  // namespace quire::gui
