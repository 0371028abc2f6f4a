// The picture classes by file extension: the table windows consult to turn
// a picture file into a graphic.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "support/gui/GifGraphic.h"

namespace quire::gui {

struct PictureFormat {
  const char* extension;  // without the dot, upper case
  const char* description;
  std::unique_ptr<Graphic> (*create)();
};

std::span<const PictureFormat> PictureFormats();

// The format for a file extension, with or without its dot, in any letter
// case; nullptr when no picture class handles it.
const PictureFormat* PictureFormatForExtension(std::string_view extension);

}  // namespace quire::gui
