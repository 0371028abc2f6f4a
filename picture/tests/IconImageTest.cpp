// Icon images: bitmaps of every depth with their masks, damaged bitmaps and
// shrinking.
#include <gtest/gtest.h>

#include "picture/Picture.h"

namespace quire::picture {
namespace {

// Appends `value` low byte first, `bytes` bytes long; for example Put(out, 40, 4) appends 0x28
// then three zero bytes.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 2 x 2 icon bitmap: header, palette (its size given as the colours
// used), colour rows and mask rows, bottom row first. `rows` is the raw
// colour data of the two rows, each padded by the caller; the mask makes the
// top-left pixel transparent.
std::string Bitmap(int bits, const std::string& palette, const std::string& rows) {
  // The 40-byte header is laid out field by field below, and only the depth and the palette size
  // change from case to case.
  std::string out;
  Put(out, 40, 4);
  Put(out, 2, 4);  // width
  // The height of 4 counts two colour rows and two mask rows, so the decoded image is 2 x 2.
  Put(out, 4, 4);  // height: colours and mask
  Put(out, 1, 2);
  Put(out, static_cast<std::uint32_t>(bits), 2);
  Put(out, 0, 4);  // BI_RGB
  Put(out, 0, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  // The colours used is the palette's byte count divided by four: 16 bytes give 4, and the empty
  // palette of 16, 24 and 32 bits gives 0.
  Put(out, static_cast<std::uint32_t>(palette.size() / 4), 4);
  Put(out, 0, 4);
  // The colour rows follow the palette directly. Each mask row is 4 bytes because 2 one-bit pixels
  // are padded to four bytes.
  out += palette + rows;
  // Mask rows, bottom first: bottom row opaque, top row's first pixel clear.
  out += std::string("\x00\x00\x00\x00", 4) + std::string("\x80\x00\x00\x00", 4);
  return out;
}

struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
std::vector<Pixel> Pixels(const RgbaImage& image) {
  std::vector<Pixel> out;
  // The loop stops at the last whole pixel, so trailing bytes that cannot fill a pixel are not
  // turned into one.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
  }
  return out;
}

// Palette: 0 black, 1 red, 2 green, 3 blue (BGRx).
const std::string kPalette(
    "\0\0\0\0"
    "\0\0\xFF\0"
    "\0\xFF\0\0"
    "\xFF\0\0\0",
    16);
// These are the opaque pure colours; pixels that the mask clears are spelled out in each case with
// alpha 0.
const Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

TEST(IconImageTest, DecodesBitmapsOfEveryDepthTopRowFirstWithTheMask) {
  struct Case {
    const char* why;
    int bits;
    std::string palette;
    std::string rows;             // bottom row first, each padded to four bytes
    std::vector<Pixel> expected;  // top row first
  };
  // The two-entry palette has black at index 0 and red at index 1, enough for 1-bit indices.
  const std::string k2 = kPalette.substr(0, 8);
  // In every case the top row comes second in `rows`, so its first pixel is the one the mask
  // clears and it expects alpha 0, unless a 32-bit alpha wins. Worked through for 1 bit: the
  // bottom row 0x40 gives black then red, and the top row 0x80 gives a cleared red then black.
  const Case kCases[] = {
      {"1 bit: bits from the high end",
       1,
       k2,
       std::string("\x40\0\0\0"
                   "\x80\0\0\0",
                   8),
       {{255, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 255}, kRed}},
      {"4 bits: high nibble first",
       4,
       kPalette,
       std::string("\x23\0\0\0"
                   "\x12\0\0\0",
                   8),
       {{255, 0, 0, 0}, kGreen, kGreen, kBlue}},
      {"8 bits",
       8,
       kPalette,
       std::string("\x03\x02\0\0"
                   "\x01\x00\0\0",
                   8),
       {{255, 0, 0, 0}, {0, 0, 0, 255}, kBlue, kGreen}},
      {"an index past the palette is black",
       8,
       kPalette.substr(0, 8),
       std::string("\x03\x01\0\0"
                   "\x01\x01\0\0",
                   8),
       {{255, 0, 0, 0}, kRed, {0, 0, 0, 255}, kRed}},
      {"16 bits, five of each",
       16,
       "",
       std::string("\x1F\x00\xE0\x03"
                   "\x00\x7C\x00\x7C",
                   8),
       {{255, 0, 0, 0}, kRed, kBlue, kGreen}},
      {"24 bits, BGR",
       24,
       "",
       std::string("\xFF\0\0"
                   "\0\xFF\0"
                   "\0\0"
                   "\0\0\xFF"
                   "\0\0\xFF"
                   "\0\0",
                   16),
       {{255, 0, 0, 0}, kRed, kBlue, kGreen}},
      {"32 bits: its own alpha wins over the mask",
       32,
       "",
       std::string("\xFF\0\0\x80"
                   "\0\xFF\0\xFF"
                   "\0\0\xFF\xFF"
                   "\0\0\xFF\x00",
                   16),
       {{255, 0, 0, 255}, {255, 0, 0, 0}, {0, 0, 255, 128}, {0, 255, 0, 255}}},
      {"32 bits, every alpha 0: the mask decides",
       32,
       "",
       std::string("\xFF\0\0\0"
                   "\0\xFF\0\0"
                   "\0\0\xFF\0"
                   "\0\0\xFF\0",
                   16),
       {{255, 0, 0, 0}, kRed, kBlue, kGreen}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // For 16 bits, 0x001F is blue, 0x03E0 is green and 0x7C00 is red; each five-bit field of 31
    // comes out as 255.
    auto image = DecodeIconImage(Bitmap(row.bits, row.palette, row.rows));
    ASSERT_TRUE(image.ok()) << image.status().message();
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(Pixels(*image), row.expected);
  }
}

TEST(IconImageTest, DamagedImagesFailNamingWhatIsWrong) {
  const std::string good = Bitmap(8, kPalette, std::string("\x03\x02\0\0\x01\x00\0\0", 8));
  // `with` overwrites the four bytes at header offset `at`, little-endian. The offsets used are 4
  // for width, 8 for height, 12 for planes and depth together (1 | 7 << 16 keeps planes at 1 and
  // sets 7 bits), 16 for compression and 32 for colours used.
  const auto with = [&good](std::size_t at, std::uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  struct Case {
    const char* why;
    std::string bytes;
    const char* message;
  };
  // The cut-in-the-colours case keeps the header, the 16-byte palette and 6 of the 8 colour bytes.
  // The cut-in-the-mask case drops the last 2 of the 8 mask bytes.
  const Case kCases[] = {
      {"empty", "", "bitmap header needs 40 bytes, 0 bytes given"},
      {"header size past the end", with(0, 5000), "bitmap header size 5000"},
      {"zero width", with(4, 0), "bitmap of 0 x 4 pixels"},
      {"negative height", with(8, 0xFFFFFFFC), "bitmap of 2 x -4 pixels"},
      {"too wide to allocate", with(4, 70000), "bitmap of 70000 x 4 pixels"},
      {"unknown depth", with(12, 1 | (7u << 16)), "7 bits a pixel"},
      {"compressed", with(16, 1), "bitmap compression 1"},
      {"cut in the colours", good.substr(0, 40 + 16 + 6), "icon bitmap colours"},
      {"cut in the mask", good.substr(0, good.size() - 2), "icon bitmap mask"},
      {"palette longer than the file", with(32, 256), "icon bitmap palette"},
      {"PNG signature, then nonsense",
       std::string("\x89PNG\r\n\x1a\n"
                   "garbage",
                   15),
       "PNG image"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    auto image = DecodeIconImage(row.bytes);
    ASSERT_FALSE(image.ok());
    EXPECT_TRUE(image.status().IsCorruption());
    // The message only has to contain the field named, so the rest of its wording may change.
    EXPECT_NE(image.status().message().find(row.message), std::string::npos)
        << image.status().message();
  }
}

TEST(IconImageTest, ShrinksByAreaWithoutBleedingTransparentColourAndNeverEnlarges) {
  RgbaImage image;
  image.width = 4;
  image.height = 2;
  // Left half: opaque red and a transparent "green" that must lend nothing.
  // Right half: half-transparent blue.
  const std::vector<Pixel> source = {kRed, {0, 255, 0, 0}, {0, 0, 255, 128}, {0, 0, 255, 128},
                                     kRed, kRed,           {0, 0, 255, 128}, {0, 0, 255, 128}};
  for (const Pixel& p : source) {
    for (int c : {p.r, p.g, p.b, p.a}) image.pixels.push_back(static_cast<std::uint8_t>(c));
  }
  // Fitting a 4 x 2 image into 2 gives 2 x 1, and each output pixel averages a 2 x 2 block. On the
  // left, alpha is (255 + 0 + 255 + 255) / 4, which comes to 191. The colour is weighted by alpha,
  // so the green of alpha 0 adds nothing and red stays 255.
  const RgbaImage half = ScaleToFit(image, 2);
  EXPECT_EQ(half.width, 2);
  EXPECT_EQ(half.height, 1);
  EXPECT_EQ(Pixels(half), (std::vector<Pixel>{{255, 0, 0, 191}, {0, 0, 255, 128}}));
  // A size of 64 already holds 4 x 2, so the pixels come back byte for byte.
  const RgbaImage same = ScaleToFit(image, 64);
  EXPECT_EQ(same.width, 4);
  EXPECT_EQ(same.pixels, image.pixels);
}

}  // namespace
}  // namespace quire::picture
