// PictureToPng: turns the BMP and ICO pictures a book stores into PNG files,
// which every EPUB reading system shows. The two formats are decoded here
// (uncompressed bitmaps of 1, 4, 8, 16, 24 and 32 bits per pixel, the forms
// these books hold; icons by their largest image, which may itself be a
// PNG); the PNG is written by libpng. Every size and offset is checked
// against the bytes; a picture that does not decode gives an error and the
// caller keeps the original.
#pragma once

#include <string>
#include <string_view>

#include "support/Status.h"

namespace quire {

// A BMP file ("BM" header) as a PNG file.
Result<std::string> BmpToPng(std::string_view bmp);
// The largest image of an ICO file as a PNG file.
Result<std::string> IcoToPng(std::string_view ico);

// An image in memory, 8-bit RGBA rows top to bottom (exposed for tests).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;  // width * height * 4 bytes
};
Result<std::string> EncodePng(const RgbaImage& image);

}  // namespace quire
