// Small BMP and ICO files built byte by byte for the conversion tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quire::testing {

inline void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
inline void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A BITMAPINFOHEADER for `width` x `height` (negative: top-down).
inline std::string InfoHeader(std::int32_t width, std::int32_t height, std::uint16_t bits,
                              std::uint32_t colors = 0) {
  std::string out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);  // BI_RGB
  Put32(out, 0);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, colors);
  Put32(out, 0);
  return out;
}

// A BMP file around an info header, palette and pixel rows.
inline std::string BmpFile(const std::string& info_and_palette, const std::string& pixels) {
  std::string out = "BM";
  Put32(out, static_cast<std::uint32_t>(14 + info_and_palette.size() + pixels.size()));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(14 + info_and_palette.size()));
  return out + info_and_palette + pixels;
}

// 2 x 2, 24 bits, bottom-up: bottom row red, green; top row blue, white.
inline std::string Bmp24() {
  std::string rows;
  rows += std::string("\x00\x00\xFF\x00\xFF\x00", 6) + std::string(2, '\0');  // bottom
  rows += std::string("\xFF\x00\x00\xFF\xFF\xFF", 6) + std::string(2, '\0');  // top
  return BmpFile(InfoHeader(2, 2, 24), rows);
}

// An ICO file with one 2 x 2 32-bit image whose alpha is used.
inline std::string Ico32() {
  std::string image = InfoHeader(2, 4, 32);  // icons count the mask in the height
  image += std::string("\x00\x00\xFF\xFF\x00\xFF\x00\x80", 8);  // bottom: red opaque, green half
  image += std::string("\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 8);  // top: blue clear, white opaque
  image += std::string(8, '\0');                                // AND mask, 2 rows of 4 bytes
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out += static_cast<char>(2);
  out += static_cast<char>(2);
  out += '\0';
  out += '\0';
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, static_cast<std::uint32_t>(image.size()));
  Put32(out, 22);
  return out + image;
}

// A 1 x 1 GIF.
inline std::string TinyGif() {
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF!\xF9\x04\x01\x00\x00\x00\x00,"
      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      43);
}

}  // namespace quire::testing
