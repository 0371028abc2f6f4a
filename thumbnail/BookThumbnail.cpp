/*
 * Uses the executable's own icon as a PNG when it reads; otherwise Quire's built-in book icon is
 * decoded and shrunk to `size`.
 */
#include "thumbnail/BookThumbnail.h"

namespace quire::thumbnail {

Result<std::string> BookThumbnailPng(std::string_view file, int size) {
  auto icon = ExecutableIcon(file, size);
  if (icon.ok()) return picture::EncodePng(*icon);
  auto own = picture::DecodePng(QuireBookIconPng());
  if (!own.ok()) return own.status();
  return picture::EncodePng(picture::ScaleToFit(*own, size));
}

}  // namespace quire::thumbnail
