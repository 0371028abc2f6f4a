#include "app/Pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>

#include "support/Windows1252.h"

namespace quire {
namespace {

// The most pixels a stored picture may have (4096 x 4096); larger ones are
// not decoded. A compressed BMP of a few bytes can declare any size, and a
// toolbar holds many glyphs.
constexpr qint64 kMaximumPixels = 4096LL * 4096;

// A top-down BMP declares a negative height, which makes its size
// "invalid" to Qt but is decoded all the same: the sides count as they are.
bool TooLarge(const QSize& size) {
  return qint64(std::abs(size.width())) * std::abs(size.height()) > kMaximumPixels;
}

QImage Decode(const PictureBytes& bytes, const char* format) {
  if (!bytes || bytes->empty()) return {};
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(true);
  if (TooLarge(reader.size())) return {};
  // An icon's directory takes 16 bytes an image after its 6-byte header, so
  // a count the file has no room for is not believed: a 27-byte icon may
  // claim 65,281 images, each tried in turn.
  const int images =
      static_cast<int>(std::min<qint64>(reader.imageCount(), (qint64(bytes->size()) - 6) / 16));
  if (format != nullptr && images > 1) {
    // An icon: take its largest image.
    QImage best;
    for (int index = 0; index < images; ++index) {
      if (!reader.jumpToImage(index)) break;
      if (TooLarge(reader.size())) continue;
      QImage image = reader.read();
      if (qint64(image.width()) * image.height() > qint64(best.width()) * best.height()) {
        best = image;
      }
    }
    return best;
  }
  return reader.read();
}

}  // namespace

QImage DecodePicture(const PictureBytes& bytes) {
  return Decode(bytes, nullptr);
}

QImage DecodeIcon(const PictureBytes& bytes) {
  return Decode(bytes, "ico");
}

QImage WithTransparentCorner(const QImage& image) {
  if (image.isNull()) return image;
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = result.pixel(0, result.height() - 1);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return result;
}

QString BookText(std::string_view bytes) {
  return QString::fromStdString(Windows1252ToUtf8(bytes));
}

}  // namespace quire
