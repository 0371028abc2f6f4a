// Icon groups of executables: reading them, the choice of image for a size,
// and Quire's own icon through the PNG decoder and encoder.
#include <gtest/gtest.h>

#include <tuple>

#include "picture/Picture.h"
#include "thumbnail/BookThumbnail.h"

namespace quire::thumbnail {
namespace {

using picture::DecodeIconImage;
using picture::DecodePng;
using picture::EncodePng;

// Appends `value` little-endian, low byte first, in `bytes` bytes: Put(s, 1000, 4) appends E8 03
// 00 00.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(IconGroupTest, ChoosesTheLargestThatFitsThenTheMostColours) {
  const std::vector<IconGroupEntry> entries = {
      {16, 16, 4, 1}, {32, 32, 8, 2}, {32, 32, 32, 3}, {48, 48, 32, 4}, {256, 256, 32, 5}};
  struct Case {
    int size;
    int index;
  };
  // Each size picks the largest image not above it: 31 gets the 16-pixel entry 0, and 32 gets
  // entry 2 over entry 1 because its 32 bits beat 8. Size 8 fits nothing and falls back to the
  // smallest.
  const Case kCases[] = {{16, 0},  {31, 0},  {32, 2},   {47, 2}, {48, 3},
                         {255, 3}, {256, 4}, {1024, 4}, {8, 0}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.size);
    EXPECT_EQ(ChooseIconImage(entries, row.size), row.index);
  }
  // An empty group has nothing to choose, so the answer is -1.
  EXPECT_EQ(ChooseIconImage({}, 32), -1);
  // Every image too large: the smallest, whatever the order.
  EXPECT_EQ(ChooseIconImage({{256, 256, 32, 1}, {48, 48, 32, 2}, {64, 64, 32, 3}}, 16), 1);
}

TEST(IconGroupTest, IconGroupsAreReadOrRefused) {
  std::string group;
  // Group header of reserved 0, type 1 and count 2, followed by two 14-byte entries.
  Put(group, 0, 2);
  Put(group, 1, 2);
  Put(group, 2, 2);
  for (const auto& [extent, bits, id] : {std::tuple{0, 32, 7}, std::tuple{16, 4, 9}}) {
    group += static_cast<char>(extent);
    group += static_cast<char>(extent);
    Put(group, 0, 2);
    Put(group, 1, 2);
    Put(group, static_cast<std::uint32_t>(bits), 2);
    Put(group, 1000, 4);
    Put(group, static_cast<std::uint32_t>(id), 2);
  }
  auto entries = ReadIconGroup(group);
  ASSERT_TRUE(entries.ok()) << entries.status().message();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].width, 256);  // 0 stands for 256
  EXPECT_EQ((*entries)[0].id, 7);
  EXPECT_EQ((*entries)[1].bit_count, 4);

  std::string cursor = group;
  // Byte 2 is the low byte of the type field, and type 2 marks a cursor group, which is refused.
  cursor[2] = 2;
  EXPECT_TRUE(ReadIconGroup(cursor).status().IsCorruption());
  // Dropping the last byte leaves the second entry (index 1) one byte short, and the message names
  // it.
  const auto cut = ReadIconGroup(group.substr(0, group.size() - 1));
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.status().message().find("icon group entry 1"), std::string::npos);
}

TEST(IconGroupTest, PngRoundTripsWithAlpha) {
  auto own = DecodePng(QuireBookIconPng());
  ASSERT_TRUE(own.ok()) << own.status().message();
  EXPECT_EQ(own->width, 256);
  // Byte 3 is the alpha of the top-left pixel.
  EXPECT_EQ(own->pixels[3], 0);  // the icon's corner is transparent
  auto encoded = EncodePng(*own);
  ASSERT_TRUE(encoded.ok());
  auto decoded = DecodePng(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->pixels, own->pixels);
  // The encoded bytes start with the PNG signature, so DecodeIconImage takes its PNG path.
  EXPECT_TRUE(DecodeIconImage(*encoded).ok());
}

}  // namespace
}  // namespace quire::thumbnail
