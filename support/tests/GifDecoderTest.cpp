// The GIF parser and LZW decoder: against giflib on real files, then the
// rules and the errors on files written block by block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/ErrorBox.h"
#include "support/GifImage.h"
#include "support/tests/GifTestSupport.h"
#include "support/tests/GiflibReference.h"

namespace quire {
namespace {

using quire::testing::DecodeWithGiflib;
using quire::testing::GifBuilder;
using quire::testing::GiflibResult;
using quire::testing::LiteralCodes;
using quire::testing::PackCodes;
using quire::testing::ReadFixture;

// Each fixture is decoded by giflib and by GifData, and the two are compared frame by frame on
// size, palette indices and palette; extra_empty_frames counts the frames GifData adds that giflib
// does not report as images.
TEST(GifDecoderTest, EveryFrameEqualsWhatGiflibDecodes) {
  struct Case {
    const char* file;
    const char* why;
    int extra_empty_frames;
  };
  const Case kCases[] = {
      {"interlaced.gif", "four-pass row order, 37 rows so the passes end early", 0},
      {"local-tables.gif", "animated, later frames with local colour tables", 0},
      {"animated.gif", "frames smaller than the screen, one global table", 0},
      {"two-colour.gif", "minimum code size 2 for a 1-bit table", 0},
      {"noise-256.gif", "256 colours of noise: the table fills at 12 bits and is cleared", 0},
      {"giflib-written.gif", "giflib's own encoder", 0},
      {"text-and-trailing-comment.gif", "a comment after the image adds an empty frame", 1},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(std::string(row.file) + ": " + row.why);
    const std::string bytes = ReadFixture(row.file);
    ASSERT_FALSE(bytes.empty());
    // giflib's result is the reference, so the fixture must decode there first.
    const GiflibResult expected = DecodeWithGiflib(bytes);
    ASSERT_TRUE(expected.ok);

    GifData data;
    data.SetBytes(bytes);
    ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
    // A comment after the last image gives GifData one more frame, an empty one, so the two counts
    // differ by extra_empty_frames.
    ASSERT_EQ(data.FrameCount(), static_cast<int>(expected.images.size()) + row.extra_empty_frames);
    for (std::size_t i = 0; i < expected.images.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const GifFrameBitmap& bitmap = data.Frame(static_cast<int>(i)).value()->Bitmap();
      EXPECT_EQ(bitmap.Width(), expected.images[i].width);
      EXPECT_EQ(bitmap.Height(), expected.images[i].height);
      EXPECT_TRUE(bitmap.Indices() == expected.images[i].indices) << "palette indices differ";
      EXPECT_TRUE(bitmap.Palette() == expected.images[i].palette) << "palettes differ";
      EXPECT_TRUE(bitmap.Sealed());
    }
    // The extra frames come after the compared ones and must be 0 x 0.
    for (int extra = 0; extra < row.extra_empty_frames; ++extra) {
      const GifFrameBitmap& empty =
          data.Frame(static_cast<int>(expected.images.size()) + extra).value()->Bitmap();
      EXPECT_EQ(empty.Width(), 0);
      EXPECT_EQ(empty.Height(), 0);
    }
  }
}

// giflib reads on with a full table when the encoder sends no clear code;
// our decoder holds that a full table must be cleared.
TEST(GifDecoderTest, AFullTableWithoutAClearCodeIsRefusedThoughGiflibReadsIt) {
  // giflib accepting this file shows that the refusal is GifData's own rule; no frame is kept.
  const std::string bytes = ReadFixture("deferred-clear.gif");
  ASSERT_TRUE(DecodeWithGiflib(bytes).ok);
  GifData data;
  data.SetBytes(bytes);
  EXPECT_EQ(data.Parse().message(), "Code size overflow");
  EXPECT_EQ(data.FrameCount(), 0);
}

// Pixel values 0..colours-1, repeating: Ramp(6, 4) is 0, 1, 2, 3, 0, 1.
std::vector<int> Ramp(int count, int colours) {
  std::vector<int> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back(i % colours);
  return pixels;
}

TEST(GifDecoderTest, InterlacedRowsArriveInFourPasses) {
  struct Case {
    const char* why;
    int height;
    std::vector<int> stream_rows;  // the display row of each row in the stream
  };
  const Case kCases[] = {
      {"3 rows: 0, then pass three's 2, then pass four's 1", 3, {0, 2, 1}},
      {"1 row: passes two to four hold no row", 1, {0}},
      {"10 rows", 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    // Two pixels per row, each row's value its place in the stream.
    std::vector<int> wide;
    // Each row's pixels hold that row's place in the stream, so reading display row stream_rows[r]
    // must give r.
    for (int r = 0; r < row.height; ++r) wide.insert(wide.end(), {r, r});
    GifData data;
    // Minimum code size 4 gives literals 0..15, enough for row numbers up to 9; 0x40 is the GIF
    // interlace flag in the image descriptor.
    data.SetBytes(GifBuilder(2, row.height, 4)
                      .Image(2, row.height, 4, PackCodes(LiteralCodes(wide, 4)), 0x40)
                      .Trailer());
    ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
    const GifFrameBitmap& bitmap = data.Frame(0).value()->Bitmap();
    for (int r = 0; r < row.height; ++r) {
      // The passes take every eighth row from 0, then every eighth from 4, then every fourth from
      // 2, then every second from 1; for 10 rows that gives 0, 8, then 4, then 2, 6, then 1, 3, 5,
      // 7, 9.
      EXPECT_EQ(bitmap.Index(0, row.stream_rows[r]), r) << "stream row " << r;
    }
  }
}

TEST(GifDecoderTest, RulesOfTheCodeStream) {
  struct Case {
    const char* why;
    std::vector<std::pair<int, int>> codes;  // minimum code size 2: clear 4, end 5
    std::vector<int> pixels;                 // of a 6 x 1 image
  };
  // First case traced: after the clear code, 1 outputs 1. Code 6, not yet defined, outputs 1 1 and
  // defines 6. Code 6 again outputs 1 1 and defines 7 as 1 1 1. Next free is now 8 = 2^3, so the
  // end code is read with 4 bits. The sixth pixel is never written and stays 0.
  const Case kCases[] = {
      {"a code equal to the next free one repeats the previous string plus its first byte",
       {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 4}},
       {1, 1, 1, 1, 1, 0}},
      {"several clear codes in a row are skipped",
       {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {3, 3}, {5, 3}},
       {2, 3, 0, 0, 0, 0}},
      {"after a clear a code above the literals is taken as 0",
       {{4, 3}, {7, 3}, {1, 3}, {5, 3}},
       {0, 1, 0, 0, 0, 0}},
      {"decoding starts as after a clear code", {{3, 3}, {3, 3}, {5, 3}}, {3, 3, 0, 0, 0, 0}},
      {"pixels beyond the image are dropped",
       {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {8, 4}, {5, 4}},
       {1, 1, 1, 1, 1, 1}},
      {"the code size grows when the next free code reaches 2^size",
       // entries 6, 7 fill 3 bits; from then on codes have 4 bits
       {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {8, 4}, {5, 4}},
       {0, 1, 2, 3, 2, 3}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    GifData data;
    data.SetBytes(GifBuilder(6, 1).Image(6, 1, 2, PackCodes(row.codes)).Trailer());
    ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
    const auto& indices = data.Frame(0).value()->Bitmap().Indices();
    // Fifth case traced: 1, then 6 as 1 1, then 7 as 1 1 1, then 8 read with 4 bits as 1 1 1 1.
    // That makes ten pixels, and only the first six are kept.
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.end()), row.pixels);
  }
}

TEST(GifDecoderTest, AnEndCodeMayCloseAFullTable) {
  // With no clear code, the first literal defines nothing and each of the other 4090 defines one
  // of entries 6..4095. The table ends exactly full, and the end code follows.
  const std::vector<int> pixels = Ramp(4096 - 6 + 1, 4);  // fills the table exactly
  GifData data;
  data.SetBytes(GifBuilder(64, 64)
                    .Image(64, 64, 2, PackCodes(LiteralCodes(pixels, 2, /*clear_when_full=*/false)))
                    .Trailer());
  EXPECT_TRUE(data.Parse().ok()) << data.Parse().message();
}

// Files that must fail, and how many frames they keep.
TEST(GifDecoderTest, DamagedFilesFailWithTheirMessage) {
  // Four pixels for the 2 x 2 images below, at minimum code size 2.
  const std::string good_image = PackCodes(LiteralCodes({1, 2, 3, 0}, 2));
  auto image_with = [](int minimum, const testing::Codes& codes) {
    return GifBuilder(2, 2).Image(2, 2, minimum, PackCodes(codes)).Trailer();
  };
  // The pixels' codes with no end code after them; clear says whether a clear code is sent when
  // the table fills.
  auto without_end = [](const std::vector<int>& pixels, bool clear) {
    return PackCodes(LiteralCodes(pixels, 2, clear, /*end_code=*/false));
  };
  struct Case {
    const char* why;
    std::string bytes;
    std::string message;
    int frames_kept;
  };
  // Offsets follow the builder's layout. The 6-byte header and 7-byte screen descriptor end at 13,
  // where the 12-byte global table of four colours starts, so the first image is at 25. One
  // good_image spans 25..40, so the next block starts at 41, and a second image's raster data
  // starts at 51 after its 10-byte descriptor. The bad separator is shown in hex, $58 being 'X'.
  // 65535 x 65535 is far above the 67108864 (2^26) allowed.
  const Case kCases[] = {
      {"a block that starts with neither '!', ',' nor ';'",
       GifBuilder().Image(2, 2, 2, good_image).Raw("X").Trailer(),
       "Invalid GIF format seperator: $58", 1},
      {"a zero byte where a block should start", GifBuilder().Raw(std::string(1, '\0')).Trailer(),
       "Invalid GIF format seperator: $0", 0},
      {"minimum code size 1", image_with(1, {{2, 2}, {1, 2}, {3, 2}}), "Invalid LZW Code Size: 1",
       0},
      {"minimum code size 10", image_with(10, {{1024, 11}, {1, 11}, {1025, 11}}),
       "Invalid LZW Code Size: 10", 0},
      {"an end code right after a clear code", image_with(2, {{4, 3}, {5, 3}}),
       "Invalid stream format", 0},
      {"a code above the next free code", image_with(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}),
       "Invalid stream format", 0},
      {"a full 12-bit table followed by a literal instead of a clear code",
       GifBuilder(64, 64).Image(64, 64, 2, without_end(Ramp(4096 - 6 + 2, 4), false)).Trailer(),
       "Code size overflow", 0},
      {"the raster data ends before its end code",
       GifBuilder().Image(2, 2, 2, good_image).Image(2, 2, 2, without_end({1, 2}, true)).Trailer(),
       "GIF raster data at offset 51 ends before its end code", 1},
      {"no trailer", GifBuilder().Image(2, 2, 2, good_image).Unfinished(),
       "GIF data ends early: block introducer at offset 41 needs 1 byte, 0 remain", 1},
      {"a colour table cut short", GifBuilder().Unfinished().substr(0, 20),
       "GIF data ends early: global colour table at offset 13 needs 12 bytes, 7 remain", 0},
      {"shorter than a header", "GIF8",
       "GIF data ends early: GIF signature at offset 0 needs 6 "
       "bytes, 4 remain",
       0},
      {"a frame of 65,535 x 65,535 pixels",
       GifBuilder().Image(65535, 65535, 2, good_image).Trailer(),
       "GIF image at offset 25 is 65535 x 65535 pixels, more than the 67108864 a frame may have",
       0},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    GifData data;
    data.SetBytes(row.bytes);
    EXPECT_EQ(data.Parse().message(), row.message);
    EXPECT_EQ(data.FrameCount(), row.frames_kept);
  }
}

// The message shows 25000 is the picture's limit: two 100 x 100 frames make 20000 and a third
// would make 30000. With the first image at 25 and each tiny image 15 bytes long, the third starts
// at 55.
TEST(GifDecoderTest, ManyLargeFramesStopAtThePictureLimit) {
  const GifLimits saved = CurrentGifLimits();
  SetGifLimits({10000, 25000});
  GifBuilder builder(100, 100);
  const std::string tiny = PackCodes(LiteralCodes({1}, 2));
  for (int i = 0; i < 4; ++i) builder.Image(100, 100, 2, tiny);
  GifData data;
  data.SetBytes(builder.Trailer());
  const Status status = data.Parse();
  // Restored as soon as Parse returns, so the changed limits cannot reach later tests.
  SetGifLimits(saved);
  EXPECT_EQ(status.message(),
            "GIF image at offset 55 takes the frames past the 25000 pixels a picture may hold");
  EXPECT_EQ(data.FrameCount(), 2);
}

TEST(GifDecoderTest, EveryTruncationEndsWithAnErrorOrTheFramesSoFar) {
  const std::string whole = ReadFixture("local-tables.gif");
  ASSERT_FALSE(whole.empty());
  // Every prefix, from empty to one byte short, must fail rather than pass as a complete file, and
  // it may keep at most three frames.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    GifData data;
    data.SetBytes(whole.substr(0, length));
    ASSERT_FALSE(data.Parse().ok()) << "cut at " << length;
    ASSERT_LE(data.FrameCount(), 3);
  }
}

// Six arbitrary bytes in place of the signature still parse.
TEST(GifDecoderTest, TheSignatureIsNotLookedAt) {
  GifData data;
  data.SetBytes(GifBuilder(2, 2, 2, "XXXXXX").Pixels(2, 2, {1, 2, 3, 0}).Trailer());
  ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
  EXPECT_EQ(data.FrameCount(), 1);
  EXPECT_EQ(data.Width(), 2);
}

// Only the frame's 2 x 2 indices are stored, and nothing the size of the 65535 x 65535 screen.
TEST(GifDecoderTest, AHugeLogicalScreenAllocatesNothing) {
  GifData data;
  data.SetBytes(GifBuilder(65535, 65535).Pixels(2, 2, {1, 2, 3, 0}).Trailer());
  ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
  EXPECT_EQ(data.Width(), 65535);
  EXPECT_EQ(data.Frame(0).value()->Bitmap().Indices().size(), 4u);
}

TEST(GifDecoderTest, ExtensionsAfterTheLastImageMakeAnEmptyFrame) {
  GifData data;
  data.SetBytes(
      GifBuilder().Pixels(2, 2, {1, 2, 3, 0}).Comment("end").GraphicControl(500).Trailer());
  ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
  ASSERT_EQ(data.FrameCount(), 2);
  const GifFrame& last = *data.Frame(1).value();
  EXPECT_EQ(last.Bitmap().Width(), 0);
  EXPECT_EQ(last.Delay(), 0) << "an empty frame applies no extension";
  // Frame numbers outside 0..FrameCount()-1 give an error that names the range.
  EXPECT_EQ(data.Frame(2).status().message(), "Invalid frame number 2 (0..1)");
  EXPECT_EQ(data.Frame(-1).status().message(), "Invalid frame number -1 (0..1)");
}

TEST(GifDecoderTest, UnknownExtensionsAndOddBlockSizesAreSkipped) {
  // An extension labelled 0x42 with two sub-blocks, and a graphic control
  // block of size 2 (flags and the delay's low byte only).
  const std::string unknown = std::string("!\x42", 2) + testing::SubBlocks("abc");
  const std::string short_control = std::string("!\xF9\x02\x00\x2C\x00", 6);
  GifData data;
  data.SetBytes(GifBuilder().Raw(unknown).Raw(short_control).Pixels(2, 2, {1, 2, 3, 0}).Trailer());
  ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
  EXPECT_EQ(data.Frame(0).value()->Delay(), 4);  // a delay time of 0x2C: 44 / 10
}

TEST(GifDecoderTest, ThePlainTextExtensionIsResolvedForDrawing) {
  std::vector<std::string> shown;
  // Messages meant for the error box are collected here. The box is reset after Parse so that the
  // lambda, which refers to shown, is not left installed.
  SetErrorBox([&](const std::string& message) { shown.push_back(message); });
  GifData data;
  data.SetBytes(GifBuilder(4, 4, 2)
                    .PlainText(1, 3, "Hi")
                    .Pixels(2, 2, {1, 2, 3, 0})
                    .PlainText(9, 0, "out of range")
                    .PlainText(0, 1, "")
                    .GraphicControl(250)
                    .Pixels(2, 2, {1, 2, 3, 0})
                    .Trailer());
  ASSERT_TRUE(data.Parse().ok()) << data.Parse().message();
  SetErrorBox({});
  const auto& texts = data.Frame(0).value()->Texts();
  // Only "Hi", which comes before the first image, belongs to frame 0.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Hi");
  EXPECT_EQ(texts[0].left, 1);
  EXPECT_EQ(texts[0].width, 30);
  EXPECT_EQ(texts[0].cell_height, 8);
  EXPECT_EQ(texts[0].foreground, (RgbColor{10, 10, 10}));
  EXPECT_EQ(texts[0].background, (RgbColor{30, 30, 30}));
  // The bad index is shown, the empty text draws nothing, and the graphic
  // control after them still applies.
  EXPECT_EQ(shown, std::vector<std::string>{"Index 9 out of range [0..3]"});
  EXPECT_TRUE(data.Frame(1).value()->Texts().empty());
  EXPECT_EQ(data.Frame(1).value()->Delay(), 25);
}

TEST(GifDecoderTest, DecodedBitmapsRefuseChanges) {
  GifData data;
  data.SetBytes(GifBuilder().Pixels(2, 2, {1, 2, 3, 0}).Trailer());
  GifFrameBitmap& bitmap = data.Frame(0).value()->Bitmap();
  // Both changes fail and leave the pixel and the width as decoded.
  EXPECT_EQ(bitmap.SetPixel(0, 0, 3).message(), "Cannot modify GifFrame bitmap");
  EXPECT_EQ(bitmap.SetSize(9, 9).message(), "Cannot modify GifFrame bitmap");
  EXPECT_EQ(bitmap.Index(0, 0), 1);
  EXPECT_EQ(bitmap.Width(), 2);
}

TEST(GifDecoderTest, ColorTableLookups) {
  const GifColorTable table({{1, 2, 3}, {4, 5, 6}});
  // Entry checks its index against the table's size, both below and above.
  EXPECT_EQ(table.Entry(1).value(), (RgbColor{4, 5, 6}));
  EXPECT_EQ(table.Entry(2).status().message(), "Index 2 out of range [0..1]");
  EXPECT_EQ(table.Entry(-1).status().message(), "Index -1 out of range [0..1]");
}

}  // namespace
}  // namespace quire
