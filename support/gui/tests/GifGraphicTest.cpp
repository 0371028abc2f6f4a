// GIF pictures as graphics, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include "support/gui/GifGraphic.h"
#include "support/gui/PictureFormats.h"
#include "support/tests/GifTestSupport.h"

namespace quire::gui {
namespace {

using quire::testing::GifBuilder;

// argc and argv are static because QGuiApplication requires them to stay valid for its whole
// lifetime. The platform is chosen before the application is constructed, since construction loads
// the platform plugin.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "quire_support_gui_tests";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);  // lives until the process ends
  }
}

class GifGraphicTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }

  // A 2 x 1 picture: grey 10 then grey 30 of a four-entry table.
  void LoadTwoPixels() {
    MemoryStream stream(GifBuilder(2, 1, 2).Pixels(2, 1, {1, 3}).Trailer());
    ASSERT_TRUE(graphic_.LoadFromStream(stream).ok());
  }

  GifGraphic graphic_;
};

TEST_F(GifGraphicTest, FrameBitmapsShowIndicesThroughThePalette) {
  // A two-entry table: index 3 lies beyond it and shows black.
  MemoryStream stream(GifBuilder(3, 1, 1).Pixels(3, 1, {1, 0, 3}).Trailer());
  ASSERT_TRUE(graphic_.LoadFromStream(stream).ok());
  const QImage bitmap = graphic_.CurrentFrameBitmap();
  ASSERT_EQ(bitmap.size(), QSize(3, 1));
  EXPECT_EQ(bitmap.pixel(0, 0), qRgb(10, 10, 10));
  EXPECT_EQ(bitmap.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(bitmap.pixel(2, 0), qRgb(0, 0, 0));
}

// The 2 x 1 picture is stretched into a 4 x 2 rectangle at x = 1, so columns 1–2 come from the
// first pixel, columns 3–4 from the second, and both rows match. Columns 0 and 5 stay white.
TEST_F(GifGraphicTest, DrawStretchesTheCurrentFrameIntoTheRectangle) {
  LoadTwoPixels();
  QImage canvas(6, 2, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    graphic_.Draw(painter, QRect(1, 0, 4, 2));
  }
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 255, 255)) << "outside the rectangle";
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(10, 10, 10));
  EXPECT_EQ(canvas.pixel(2, 0), qRgb(10, 10, 10));
  EXPECT_EQ(canvas.pixel(3, 1), qRgb(30, 30, 30));
  EXPECT_EQ(canvas.pixel(4, 0), qRgb(30, 30, 30));
  EXPECT_EQ(canvas.pixel(5, 0), qRgb(255, 255, 255));
}

// Nothing was loaded, so CurrentFrameBitmap is null and Draw returns early. The painter is ended
// before the canvas is read.
TEST_F(GifGraphicTest, AnEmptyPictureDrawsNothing) {
  QImage canvas(2, 2, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  graphic_.Draw(painter, QRect(0, 0, 2, 2));
  painter.end();
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(255, 255, 255));
}

TEST_F(GifGraphicTest, PlainTextIsDrawnOnlyInsideItsGrid) {
  // The grid is (1, 2) to (31, 10) on a 40 x 16 image of colour 0.
  std::vector<int> zeros(40 * 16, 0);
  MemoryStream stream(
      GifBuilder(40, 16, 2).PlainText(3, 1, "WWWWWWWW").Pixels(40, 16, zeros).Trailer());
  ASSERT_TRUE(graphic_.LoadFromStream(stream).ok());
  const QImage bitmap = graphic_.CurrentFrameBitmap();
  int inside = 0;
  // Font rendering varies, so inside the grid the test only counts changed pixels. Outside it,
  // every pixel must keep colour 0, which proves the clip works.
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      const bool in_grid = x >= 1 && x < 31 && y >= 2 && y < 10;
      if (!in_grid) {
        ASSERT_EQ(bitmap.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
      } else if (bitmap.pixel(x, y) != qRgb(0, 0, 0)) {
        ++inside;
      }
    }
  }
  EXPECT_GT(inside, 0) << "the text or its opaque background is drawn";
  // The frame's own indices are untouched.
  EXPECT_EQ(graphic_.Image().CurrentFrameData()->Bitmap().Index(5, 5), 0);
}

TEST_F(GifGraphicTest, TheClipboardReceivesTheCurrentFrame) {
  LoadTwoPixels();
  QClipboard* clipboard = QGuiApplication::clipboard();
  graphic_.SaveToClipboard(*clipboard);
  // The clipboard's image is converted before comparing, since it may come back in another format.
  EXPECT_EQ(clipboard->image().convertToFormat(QImage::Format_RGB32),
            graphic_.CurrentFrameBitmap());
  graphic_.LoadFromClipboard(*clipboard);
  EXPECT_EQ(graphic_.Image().FrameCount(), 1) << "loading from the clipboard does nothing";
}

// A graphic of another class, so that GifGraphic::Assign's dynamic_cast fails.
class OtherGraphic : public Graphic {
 public:
  const char* ClassName() const override { return "OtherGraphic"; }
  void Draw(QPainter&, const QRect&) override {}
  bool Empty() const override { return true; }
  int Width() override { return 0; }
  int Height() override { return 0; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  Status LoadFromStream(MemoryStream&) override { return Status::Ok(); }
  Status SaveToStream(MemoryStream&) const override { return Status::Ok(); }
  Status ReadData(MemoryStream&) override { return Status::Ok(); }
  void WriteData(MemoryStream&) const override {}
  void LoadFromClipboard(const QClipboard&) override {}
  void SaveToClipboard(QClipboard&) override {}
  Status Assign(const Graphic*) override { return Status::Ok(); }
};

TEST_F(GifGraphicTest, AssignmentTakesOnlyGifPictures) {
  LoadTwoPixels();
  int changes = 0;
  GifGraphic copy;
  copy.OnChange = [&] { ++changes; };
  ASSERT_TRUE(copy.Assign(&graphic_).ok());
  EXPECT_EQ(copy.Image().Data(), graphic_.Image().Data());
  EXPECT_EQ(copy.CurrentFrameBitmap(), graphic_.CurrentFrameBitmap());
  OtherGraphic other;
  EXPECT_EQ(copy.Assign(&other).message(), "Cannot assign to TGIFImage");
  EXPECT_EQ(copy.Image().Data(), graphic_.Image().Data()) << "a refused assignment changes nothing";
  ASSERT_TRUE(copy.Assign(nullptr).ok());
  EXPECT_TRUE(copy.Empty());
  EXPECT_TRUE(copy.CurrentFrameBitmap().isNull());
  // The accepted assignment and the clearing assignment each notify once; the refused one does
  // not.
  EXPECT_EQ(changes, 2);
}

TEST(PictureFormatsTest, GifFilesMakeGifPictures) {
  struct Case {
    const char* extension;
    bool known;
  };
  // The empty case stays empty after the dot check and matches no entry.
  const Case kCases[] = {{"GIF", true}, {".gif", true}, {"Gif", true}, {"png", false}, {"", false}};
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.extension);
    const PictureFormat* format = PictureFormatForExtension(row.extension);
    ASSERT_EQ(format != nullptr, row.known);
    if (format == nullptr) continue;
    EXPECT_STREQ(format->description, "Graphics Interchange Format");
    // The created graphic is a temporary, freed at the end of this statement.
    EXPECT_STREQ(format->create()->ClassName(), "TGIFImage");
  }
}

}  // namespace
}  // namespace quire::gui
