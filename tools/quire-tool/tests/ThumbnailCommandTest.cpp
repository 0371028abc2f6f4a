// quire-tool thumbnail on executables made by a Windows toolchain
// (tests/data/thumbnail/make-fixtures.sh): which icon image is chosen for
// each size, Quire's icon for a book without one, and no file at all for
// anything that is not a book.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "thumbnail/BookThumbnail.h"
#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire::tool {
namespace {

namespace fs = std::filesystem;
using picture::DecodePng;
using picture::RgbaImage;
using picture::ScaleToFit;
using ::testing::HasSubstr;
using testing::ToolOutput;
using testing::ToolRunner;
using thumbnail::QuireBookIconPng;

const std::string kFixtures = std::string(QUIRE_TEST_DATA_DIR) + "/thumbnail/";

// Channels are held as int so that brace lists like {255, 0, 0, 255} build it directly. The
// defaulted == compares all four channels.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
// Reads the RGBA bytes at (x, y) from row-major pixels with 4 bytes each. For example, (8, 8) in a
// 16-wide image starts at (8·16 + 8)·4 = 544. The cast makes the product size_t; x and y must lie
// inside the image.
Pixel At(const RgbaImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A decode failure is recorded as a non-fatal expectation, and a default RgbaImage is returned so
// the caller's size checks fail instead of reading garbage.
RgbaImage ReadPng(const fs::path& path) {
  auto image = DecodePng(ToolRunner::ReadFile(path));
  EXPECT_TRUE(image.ok()) << image.status().message();
  return image.ok() ? *image : RgbaImage();
}

// The rule under test: the largest image no larger than SIZE, never enlarged; if every image is
// larger, the smallest is shrunk. So 20 gives 16, 128 gives 48 because nothing lies between 48 and
// 256, 512 gives 256, and 8 gives the 16-pixel image shrunk to 8. The centre colour tells which
// image was chosen.
TEST(ThumbnailCommandTest, ChoosesTheLargestImageThatFitsElseShrinksTheSmallest) {
  struct Case {
    const char* why;
    const char* size;
    int extent;  // of the thumbnail, square
    Pixel colour;
  };
  const Case kCases[] = {
      {"exactly the 16-pixel image (8-bit palette)", "16", 16, {255, 0, 0, 255}},
      {"between sizes: the one below", "20", 16, {255, 0, 0, 255}},
      {"the 24-bit image", "24", 24, {255, 255, 255, 255}},
      {"the 32-bit image with alpha", "32", 32, {0, 255, 0, 255}},
      {"the 4-bit image", "48", 48, {0, 0, 255, 255}},
      {"a file manager's normal size: the largest below, not enlarged",
       "128",
       48,
       {0, 0, 255, 255}},
      {"the PNG image", "256", 256, {255, 255, 0, 255}},
      {"larger than every image", "512", 256, {255, 255, 0, 255}},
      {"smaller than every image: the smallest, shrunk", "8", 8, {255, 0, 0, 255}},
  };
  // One runner and one output path for all rows; each run overwrites thumb.png.
  ToolRunner runner;
  const fs::path out = runner.folder() / "thumb.png";
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const ToolOutput run =
        runner.Run({"thumbnail", kFixtures + "icon-book.exe", out.string(), row.size});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const RgbaImage image = ReadPng(out);
    EXPECT_EQ(image.width, row.extent);
    EXPECT_EQ(image.height, row.extent);
    // The pixel checks below would index past a wrongly sized image, so they are skipped once the
    // size has already failed.
    if (image.width != row.extent || image.height != row.extent) continue;
    EXPECT_EQ(At(image, row.extent / 2, row.extent / 2), row.colour);
    // Each image has a transparent top-left corner of 4 x 4 pixels (shrunk
    // with the rest) and an opaque bottom-right one.
    EXPECT_EQ(At(image, 0, 0).a, 0);
    // The bottom-right pixel must stay opaque even after shrinking, just as the top-left one must
    // stay transparent.
    EXPECT_EQ(At(image, row.extent - 1, row.extent - 1).a, 255);
  }
}

TEST(ThumbnailCommandTest, BookWithoutIconGetsQuiresIcon) {
  ToolRunner runner;
  // Empty settings give a book with no icon of its own.
  const std::string book = runner.WriteBook("plain.exe", {{"book/a.htm", "a", "", "", ""}}, {});
  const fs::path out = runner.folder() / "thumb.png";
  const ToolOutput run = runner.Run({"thumbnail", book, out.string(), "128"});
  ASSERT_EQ(run.status, 0) << run.err;
  const RgbaImage thumbnail = ReadPng(out);
  // Quire's own icon is 256 pixels wide. The expected thumbnail is that icon put through
  // ScaleToFit at 128, compared byte for byte, so the tool must scale exactly as ScaleToFit does.
  auto own = DecodePng(QuireBookIconPng());
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->width, 256);
  const RgbaImage expected = ScaleToFit(*own, 128);
  EXPECT_EQ(thumbnail.width, 128);
  EXPECT_EQ(thumbnail.pixels, expected.pixels);
}

// Each bad input must exit with 1, say why on standard error, and leave no file at the output
// path.
TEST(ThumbnailCommandTest, FailsAndWritesNothingForWhatIsNotABook) {
  ToolRunner runner;
  const fs::path text = runner.folder() / "notes.exe";
  // A file named .exe that holds only text must be rejected as not a Windows executable.
  std::ofstream(text) << "just text";
  struct Case {
    const char* why;
    std::string book;
    std::string size;
    std::string message;
  };
  // SIZE must be a whole number from 1 to 4096 with no unit, so "0", "large", "128px" and "100000"
  // are each refused with their own message.
  const Case kCases[] = {
      {"a Windows program with an icon, no book", kFixtures + "icon-program.exe", "128",
       "icon-program.exe: Resource EBOOK not found"},
      {"a text file", text.string(), "128", "Not a Windows executable"},
      {"a missing file", (runner.folder() / "missing.exe").string(), "128", "missing.exe"},
      {"size zero", kFixtures + "icon-book.exe", "0", "SIZE must be a whole number"},
      {"size not a number", kFixtures + "icon-book.exe", "large", "not \"large\""},
      {"size with a unit", kFixtures + "icon-book.exe", "128px", "not \"128px\""},
      {"size too large", kFixtures + "icon-book.exe", "100000", "from 1 to 4096"},
  };
  const fs::path out = runner.folder() / "thumb.png";
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const ToolOutput run = runner.Run({"thumbnail", row.book, out.string(), row.size});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(row.message));
    EXPECT_FALSE(fs::exists(out));
  }
  // A valid book with an output path in a folder that does not exist fails with "Cannot write" and
  // status 1.
  const ToolOutput unwritable = runner.Run({"thumbnail", kFixtures + "icon-book.exe",
                                            (runner.folder() / "no/such/dir.png").string(), "32"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_THAT(unwritable.err, HasSubstr("Cannot write"));
}

}  // namespace
}  // namespace quire::tool
