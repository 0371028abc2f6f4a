#include "app/Pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The format a stored picture's first bytes name, for the formats books
// carry; null for any other.
const char* FormatOf(const std::string& bytes) {
  const std::string_view head(bytes);
  if (head.starts_with("BM")) return "bmp";
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (head.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "gif";
  return nullptr;
}

// Reads with the named format's reader alone, or, with `from_content`, with
// whichever reader the bytes suit. Guessing asks every image plug-in Qt has,
// loading each the first time, at the start of a window that most often
// shows only BMP glyphs (Qt reads BMP and PNG without a plug-in).
QImage Read(QByteArray& data, const char* format, bool from_content) {
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (from_content) {
    reader.setDecideFormatFromContent(true);
  } else {
    reader.setAutoDetectImageFormat(false);
  }
  if (TooLarge(reader.size())) return {};
  // An icon's directory takes 16 bytes an image after its 6-byte header, so
  // a count the file has no room for is not believed: a 27-byte icon may
  // claim 65,281 images, each tried in turn.
  const int images =
      static_cast<int>(std::min<qint64>(reader.imageCount(), (qint64(data.size()) - 6) / 16));
  if (format != nullptr && qstrcmp(format, "ico") == 0 && images > 1) {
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

QImage Decode(const PictureBytes& bytes, const char* format) {
  if (!bytes || bytes->empty()) return {};
  QByteArray data = QByteArray::fromStdString(*bytes);
  if (format != nullptr) return Read(data, format, true);
  // A picture whose first bytes name its format is read by that format's
  // reader; one that fails there (or names none) is read as its bytes
  // suit, as before.
  if (const char* named = FormatOf(*bytes)) {
    QImage image = Read(data, named, false);
    if (!image.isNull()) return image;
  }
  return Read(data, nullptr, true);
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
