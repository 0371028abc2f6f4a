// Pictures without Qt: an RGBA image, the decoding of the bitmaps books and
// executables store (BMP files, and icon images: a PNG, or a
// device-independent bitmap with its AND mask), the reading of ICO files,
// scaling down and PNG encoding. The EPUB export turns BMP and ICO pictures
// into PNG files with it; the thumbnailer decodes and scales an
// executable's icon.
//
// Everything decoded comes from untrusted files: every size and offset is
// checked against the bytes, and nothing larger than the limits below is
// ever allocated. Damaged bytes give an error (IsCorruption) naming the
// field.
//
// PNG reading and writing go through libpng (quire-tool links no Qt, so
// QImage is not at hand). The bitmap decoder and the scaling are ours: icons
// keep bitmaps in a form (double height, AND mask after the colours) that no
// image library reads on its own, and the scaling is an area average of a
// few lines that no library would make smaller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Status.h"

namespace quire::picture {

// Windows icons hold images of at most 256 pixels a side; a little room is
// left for odd files.
inline constexpr int kMaxIconExtent = 1024;
// The largest BMP file decoded: 16384 x 16384 pixels.
inline constexpr std::uint64_t kMaxBmpPixels = 16384ull * 16384ull;

struct RgbaImage {
  int width = 0;
  int height = 0;
  // Four bytes a pixel (red, green, blue, alpha; alpha not premultiplied),
  // rows from the top, no padding.
  std::vector<std::uint8_t> pixels;
};

// Decodes a BMP file ("BM" header): an OS/2 or Windows info header, 1, 4,
// 8, 16, 24 or 32 bits a pixel, uncompressed or bit fields, rows bottom-up
// or top-down.
Result<RgbaImage> DecodeBmp(std::string_view bmp);

// Decodes one icon image: a PNG when the bytes start with the PNG signature,
// otherwise a bitmap as in a BMP file without its file header, whose header
// height counts the colour rows and the AND mask rows. Transparency comes
// from the alpha channel of 32-bit bitmaps (from the AND mask when every
// alpha is 0) and from the AND mask otherwise; only a 32-bit image may leave
// its mask out. At most kMaxIconExtent pixels a side.
Result<RgbaImage> DecodeIconImage(std::string_view bytes);

// Decodes a PNG file of at most kMaxIconExtent pixels a side.
Result<RgbaImage> DecodePng(std::string_view bytes);

// True when `bytes` start with the PNG signature.
bool IsPng(std::string_view bytes);

// The bytes of the largest image of an ICO file (most pixels, then most
// bits a pixel) that lies inside the file: a PNG or an icon bitmap.
Result<std::string_view> LargestIcoImage(std::string_view ico);

// `image` shrunk to fit in a `size` x `size` square, keeping its proportions
// (each output pixel the average of the input area it covers, weighted by
// alpha). An image that fits already is returned as it is: never enlarged.
RgbaImage ScaleToFit(const RgbaImage& image, int size);

// The image as a PNG file (8-bit RGBA).
Result<std::string> EncodePng(const RgbaImage& image);

// A BMP file as a PNG file.
Result<std::string> BmpToPng(std::string_view bmp);
// The largest image of an ICO file as a PNG file (a PNG image as it is).
Result<std::string> IcoToPng(std::string_view ico);

}  // namespace quire::picture
