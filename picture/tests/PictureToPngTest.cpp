// BMP and ICO pictures to PNG, read back with libpng (the reference decoder).
#include <gtest/gtest.h>
#include <png.h>

#include "picture/Picture.h"
#include "picture/tests/TestPictures.h"

namespace quire::picture {
namespace {

using testing::BmpFile;
using testing::InfoHeader;

// The PNG decoded to RGBA by libpng, or empty when libpng refuses it.
std::string ReadPng(const std::string& png, std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

std::string Rgba(std::initializer_list<std::uint32_t> pixels) {
  std::string out;
  for (std::uint32_t pixel : pixels) {
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((pixel >> shift) & 0xFF);
  }
  return out;
}

struct PictureCase {
  const char* why;
  std::string bytes;
  bool icon;
  std::uint32_t width, height;
  std::string rgba;  // top row first
};

TEST(PictureToPngTest, ConvertsTheFormsBooksStore) {
  // 8 bits with a 2-colour palette, 3 x 1: rows are padded to 4 bytes.
  const std::string palette8 =
      InfoHeader(3, 1, 8, 2) + std::string("\x00\x00\xFF\x00\xFF\xFF\xFF\x00", 8);
  // 1 bit, 2 x 2, top-down: the first row is the top one.
  const std::string palette1 =
      InfoHeader(2, -2, 1, 2) + std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
  const std::vector<PictureCase> cases = {
      {"24 bits, bottom-up rows", testing::Bmp24(), false, 2, 2,
       Rgba({0x0000FFFF, 0xFFFFFFFF, 0xFF0000FF, 0x00FF00FF})},
      {"8-bit palette, padded row", BmpFile(palette8, std::string("\x00\x01\x00\x00", 4)), false, 3,
       1, Rgba({0xFF0000FF, 0xFFFFFFFF, 0xFF0000FF})},
      {"1 bit, top-down", BmpFile(palette1, std::string("\x80\0\0\0\x40\0\0\0", 8)), false, 2, 2,
       Rgba({0xFFFFFFFF, 0x000000FF, 0x000000FF, 0xFFFFFFFF})},
      {"icon with its own alpha", testing::Ico32(), true, 2, 2,
       Rgba({0x0000FF00, 0xFFFFFFFF, 0xFF0000FF, 0x00FF0080})},
  };
  for (const PictureCase& row : cases) {
    SCOPED_TRACE(row.why);
    Result<std::string> png = row.icon ? IcoToPng(row.bytes) : BmpToPng(row.bytes);
    ASSERT_TRUE(png.ok()) << png.status().message();
    std::uint32_t width = 0, height = 0;
    const std::string pixels = ReadPng(*png, width, height);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    EXPECT_EQ(pixels, row.rgba);
  }
}

TEST(PictureToPngTest, IconWithoutAlphaTakesItsMask) {
  // 24-bit 2 x 1 icon image: the AND mask's first bit makes the left pixel clear.
  std::string image = InfoHeader(2, 2, 24);
  image += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  image += std::string("\x80\x00\x00\x00", 4);
  std::string ico;
  testing::Put16(ico, 0), testing::Put16(ico, 1), testing::Put16(ico, 1);
  ico += std::string("\x02\x01\x00\x00", 4);
  testing::Put16(ico, 1), testing::Put16(ico, 24);
  testing::Put32(ico, static_cast<std::uint32_t>(image.size())), testing::Put32(ico, 22);
  Result<std::string> png = IcoToPng(ico + image);
  ASSERT_TRUE(png.ok()) << png.status().message();
  std::uint32_t width = 0, height = 0;
  EXPECT_EQ(ReadPng(*png, width, height), Rgba({0xFF000000, 0x00FF00FF}));
}

TEST(PictureToPngTest, DamagedPicturesFailWithoutReadingPastTheirBytes) {
  const std::string bmp = testing::Bmp24();
  const std::string ico = testing::Ico32();
  // Every truncation of a good file either fails or, for trailing padding, still decodes.
  for (std::size_t size = 0; size < bmp.size() - 2; ++size) {
    SCOPED_TRACE("BMP cut to " + std::to_string(size));
    EXPECT_FALSE(BmpToPng(bmp.substr(0, size)).ok());
  }
  for (std::size_t size = 0; size < 22 + 40 + 16; ++size) {
    SCOPED_TRACE("ICO cut to " + std::to_string(size));
    EXPECT_FALSE(IcoToPng(ico.substr(0, size)).ok());
  }
  std::string huge = bmp;
  huge[18] = '\xFF', huge[19] = '\xFF', huge[20] = '\xFF', huge[21] = '\x7F';  // width 2^31-1
  EXPECT_FALSE(BmpToPng(huge).ok());
  std::string compressed = bmp;
  compressed[30] = 1;  // RLE8
  EXPECT_FALSE(BmpToPng(compressed).ok());
  // Bit field masks take bytes 40 to 52 of the info header: a file that ends
  // with a 41-byte header and one pixel has no room for them.
  std::string short_masks = testing::InfoHeader(1, 1, 32) + std::string(1, '\0');
  short_masks[0] = 41;
  short_masks[16] = 3;  // BI_BITFIELDS
  EXPECT_FALSE(BmpToPng(testing::BmpFile(short_masks, "\x10\x20\x30\x80")).ok());
}

}  // namespace
}  // namespace quire::picture
