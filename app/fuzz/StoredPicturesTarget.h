// What the stored-pictures fuzz target runs, shared with the test that
// replays its corpus (tests/data/fuzz/stored-pictures/): a book's BMP
// pictures and its ICO icon through the size checks in front of Qt's image
// reader. The first byte picks a picture (even) or an icon (odd); the rest
// is the stored record. Qt Gui only.
#pragma once

#include <QImage>
#include <string>
#include <string_view>

#include "app/Pictures.h"

namespace quire::fuzz {

inline std::string CheckStoredPicture(std::string_view input) {
  if (input.empty()) return "";
  const PictureBytes bytes = std::string(input.substr(1));
  const bool icon = static_cast<unsigned char>(input[0]) % 2 == 1;
  const QImage image = icon ? DecodeIcon(bytes) : DecodePicture(bytes);
  if (image.isNull()) return "";
  if (qint64(image.width()) * image.height() > 4096LL * 4096) return "a picture over the limit";
  const QImage glyph = WithTransparentCorner(image);
  if (glyph.size() != image.size()) return "the transparent corner changed the size";
  return "";
}

}  // namespace quire::fuzz
