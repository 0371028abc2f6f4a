// PNG icons built to cost: thousands of compressed text chunks, a colour
// profile, and image data past the image's rows. The decoder skips what
// carries no pixels and inflates only the rows, and still decodes the
// picture as it is (transparency included). What they cost before and
// after is measured in docs/PERFORMANCE.md.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "picture/Picture.h"

namespace quire::picture {
namespace {

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string Chunk(const std::string& type, const std::string& data) {
  std::string out;
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  PutBigEndian(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return out;
}

std::string Compressed(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  out.resize(size);
  return out;
}

// `png` with `before` inserted ahead of its first IDAT chunk and `after`
// behind its last one.
std::string WithChunks(const std::string& png, const std::string& before,
                       const std::string& after) {
  const std::size_t first = png.find("IDAT") - 4;
  const std::size_t end = png.find("IEND") - 4;
  return png.substr(0, first) + before + png.substr(first, end - first) + after + png.substr(end);
}

TEST(PngBombTest, AncillaryChunksAndExcessDataDecodeAsThePicture) {
  RgbaImage image;
  image.width = 3;
  image.height = 2;
  image.pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                  9,   8, 7, 6,   5, 4,   3, 2,   1, 0, 0,   255};
  const auto png = EncodePng(image);
  ASSERT_TRUE(png.ok()) << png.status().message();

  // 2,000 text chunks, each 256 KiB of zeros once inflated (0.5 GB in all).
  const std::string text =
      Chunk("zTXt", std::string("Comment\0\0", 9) + Compressed(std::string(256 << 10, '\0')));
  std::string texts;
  for (int i = 0; i < 2000; ++i) texts += text;
  const std::string profile =
      Chunk("iCCP", std::string("icc\0\0", 5) + Compressed(std::string(1 << 20, 'x')));
  // After the rows: another 64 MiB of zeros as image data, then junk.
  const std::string excess = Chunk("IDAT", Compressed(std::string(64 << 20, '\0'))) +
                             Chunk("IDAT", "not zlib at all") + Chunk("zTXt", "damaged");

  struct Case {
    const char* why;
    std::string png;
  };
  const Case kCases[] = {
      {"compressed text chunks", WithChunks(*png, texts, "")},
      {"a colour profile", WithChunks(*png, profile, "")},
      {"image data past the rows", WithChunks(*png, "", excess)},
      {"all of them", WithChunks(*png, texts + profile, excess)},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto decoded = DecodePng(row.png);
    ASSERT_TRUE(decoded.ok()) << decoded.status().message();
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
}

}  // namespace
}  // namespace quire::picture
