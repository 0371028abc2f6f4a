// What the picture fuzz target runs, shared with the test that replays its
// corpus (tests/data/fuzz/picture/): the bounds checks of the BMP and ICO
// pictures a book stores, before and while they are decoded. The first
// byte picks BMP (even) or ICO (odd); the rest is the file.
#pragma once

#include <string>
#include <string_view>

#include "picture/Picture.h"

namespace quire::fuzz {

inline std::string CheckImage(const picture::RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return "an empty image decoded";
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return "pixels do not fill the image";
  }
  return "";
}

// A decoded picture becomes a PNG file that decodes to the same pixels.
inline std::string CheckPngRoundTrip(const picture::RgbaImage& image, const std::string& png) {
  if (image.width > picture::kMaxIconExtent || image.height > picture::kMaxIconExtent) return "";
  auto decoded = picture::DecodePng(png);
  if (!decoded.ok()) return "own PNG does not decode: " + decoded.status().message();
  if (decoded->width != image.width || decoded->height != image.height ||
      decoded->pixels != image.pixels) {
    return "PNG holds other pixels";
  }
  return "";
}

inline std::string CheckError(const Status& status) {
  if (!status.IsCorruption() || status.message().empty() ||
      status.message().find('\n') != std::string::npos) {
    return "unclear error: " + status.message();
  }
  return "";
}

inline std::string CheckBmp(std::string_view bmp) {
  auto image = picture::DecodeBmp(bmp);
  auto png = picture::BmpToPng(bmp);
  if (!image.ok()) {
    if (png.ok()) return "BmpToPng took what DecodeBmp refused";
    return CheckError(image.status());
  }
  if (std::string problem = CheckImage(*image); !problem.empty()) return problem;
  if (static_cast<std::uint64_t>(image->width) * image->height > picture::kMaxBmpPixels) {
    return "a BMP over the limit decoded";
  }
  if (!png.ok()) return "a decoded BMP did not become a PNG: " + png.status().message();
  return CheckPngRoundTrip(*image, *png);
}

inline std::string CheckIco(std::string_view ico) {
  auto chosen = picture::LargestIcoImage(ico);
  auto png = picture::IcoToPng(ico);
  if (!chosen.ok()) {
    if (png.ok()) return "IcoToPng took what LargestIcoImage refused";
    return CheckError(chosen.status());
  }
  if (chosen->data() < ico.data() || chosen->data() + chosen->size() > ico.data() + ico.size()) {
    return "the chosen image lies outside the file";
  }
  auto image = picture::DecodeIconImage(*chosen);
  if (!image.ok()) {
    if (png.ok() && !picture::IsPng(*chosen)) return "IcoToPng took an image that fails";
    return CheckError(image.status());
  }
  if (std::string problem = CheckImage(*image); !problem.empty()) return problem;
  if (image->width > picture::kMaxIconExtent || image->height > picture::kMaxIconExtent) {
    return "an icon over the limit decoded";
  }
  if (picture::IsPng(*chosen)) {
    if (!png.ok() || *png != *chosen) return "a PNG icon image was not kept as it is";
    return "";
  }
  if (!png.ok()) return "a decoded icon did not become a PNG: " + png.status().message();
  return CheckPngRoundTrip(*image, *png);
}

inline std::string CheckPicture(std::string_view input) {
  if (input.empty()) return "";
  const std::string_view file = input.substr(1);
  return static_cast<unsigned char>(input[0]) % 2 == 0 ? CheckBmp(file) : CheckIco(file);
}

}  // namespace quire::fuzz
