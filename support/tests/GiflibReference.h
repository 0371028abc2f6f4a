// The reference decoder of the GIF tests: Debian's giflib, through
// DGifSlurp, which returns every image with its rows in display order.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/GifImage.h"

namespace quire::testing {

// One image as giflib's DGifSlurp decodes it (rows in display order).
struct GiflibImage {
  int width;
  int height;
  // The palette indices, width times height of them, in display order.
  std::vector<std::uint8_t> indices;
  // The image's own colour table, or the global one when it has none. It is empty when neither
  // exists.
  std::vector<RgbColor> palette;
};

struct GiflibResult {
  // False when giflib could not open or fully read the data, in which case images is empty.
  bool ok = false;
  std::vector<GiflibImage> images;
};

inline GiflibResult DecodeWithGiflib(const std::string& bytes) {
  struct Source {
    const std::string* bytes;
    std::size_t position;
  } source{&bytes, 0};
  // giflib pulls bytes through this callback. Near the end it returns fewer bytes than asked for,
  // and 0 once all are taken.
  auto read = [](GifFileType* file, GifByteType* out, int count) -> int {
    auto* from = static_cast<Source*>(file->UserData);
    const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(count),
                                                    from->bytes->size() - from->position);
    std::memcpy(out, from->bytes->data() + from->position, taken);
    from->position += taken;
    return static_cast<int>(taken);
  };
  int error = 0;
  GifFileType* file = DGifOpen(&source, read, &error);
  GiflibResult result;
  if (file == nullptr) return result;
  result.ok = DGifSlurp(file) == GIF_OK;
  // Images are copied only after a successful slurp, because RasterBits is read for width times
  // height bytes.
  for (int i = 0; result.ok && i < file->ImageCount; ++i) {
    const SavedImage& image = file->SavedImages[i];
    GiflibImage decoded{image.ImageDesc.Width, image.ImageDesc.Height, {}, {}};
    decoded.indices.assign(image.RasterBits,
                           image.RasterBits + static_cast<std::size_t>(decoded.width) *
                                                  static_cast<std::size_t>(decoded.height));
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
    for (int c = 0; map != nullptr && c < map->ColorCount; ++c) {
      decoded.palette.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    }
    result.images.push_back(std::move(decoded));
  }
  // Closing frees giflib's own copies, so everything needed has already been copied into result.
  DGifCloseFile(file, &error);
  return result;
}

}  // namespace quire::testing
