// Pictures for thumbnails: an RGBA image, the decoding of one image of a
// Windows icon (a PNG, or a device-independent bitmap with its AND mask),
// scaling down and PNG encoding. Everything decoded comes from untrusted
// files: every size is checked against the bytes, and no image larger than
// kMaxIconExtent on a side is decoded.
//
// PNG reading and writing go through libpng (Debian's libpng16; quire-tool
// links no Qt, so QImage is not at hand). The bitmap decoder and the scaling
// are ours: icons keep bitmaps in a form (double height, AND mask after the
// colours) that no image library reads on its own, and the scaling is an
// area average of a few lines that no library would make smaller.
// export/PictureToPng, written at the same time for the EPUB export, also
// decodes bitmaps and writes PNG; the two should come to share one decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Status.h"

namespace quire::thumbnail {

// Windows icons hold images of at most 256 pixels a side; a little room is
// left for odd files, and nothing larger is ever allocated.
inline constexpr int kMaxIconExtent = 1024;

struct RgbaImage {
  int width = 0;
  int height = 0;
  // Four bytes a pixel (red, green, blue, alpha; alpha not premultiplied),
  // rows from the top, no padding.
  std::vector<std::uint8_t> pixels;
};

// Decodes one icon image: a PNG when the bytes start with the PNG signature,
// otherwise a BITMAPINFOHEADER bitmap of 1, 4, 8, 16, 24 or 32 bits a pixel
// (BI_RGB) whose header height counts the colour rows and the AND mask rows.
// Transparency comes from the alpha channel of 32-bit bitmaps (from the AND
// mask when every alpha is 0) and from the AND mask otherwise. Fails
// (IsCorruption) with a message naming the field for bytes that do not hold
// such an image or one larger than kMaxIconExtent.
Result<RgbaImage> DecodeIconImage(std::string_view bytes);

// Decodes a PNG file of at most kMaxIconExtent pixels a side.
Result<RgbaImage> DecodePng(std::string_view bytes);

// `image` shrunk to fit in a `size` x `size` square, keeping its proportions
// (each output pixel the average of the input area it covers, weighted by
// alpha). An image that fits already is returned as it is: never enlarged.
RgbaImage ScaleToFit(const RgbaImage& image, int size);

// The image as a PNG file (8-bit RGBA).
Result<std::string> EncodePng(const RgbaImage& image);

}  // namespace quire::thumbnail
