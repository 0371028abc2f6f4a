/*
 * Draws GIF pictures through Qt. Each frame's palette indices fill an indexed QImage, which is
 * converted to RGB so the frame's plain texts can be painted on it. The current frame's image is
 * cached against the image's shared data and current frame number, so Draw and SaveToClipboard
 * rebuild it only after one of those changes. The constructor passes the image's change
 * notifications on to the graphic's OnChange.
 */
#include "support/gui/GifGraphic.h"

#include <QClipboard>
#include <QFont>
#include <QPainter>
#include <QString>
#include <cstring>

#include "support/Windows1252.h"

namespace quire::gui {

GifGraphic::GifGraphic() {
  // OnChange is read at each call, so a handler set after construction is still reached.
  image_.OnChange = [this] {
    if (OnChange) OnChange();
  };
}

QImage GifGraphic::FrameBitmap(const GifFrame& frame) {
  const GifFrameBitmap& bitmap = frame.Bitmap();
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return QImage();
  QImage indexed(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
  // A full 256-entry table, so that every index a file may hold maps to a
  // colour.
  QList<QRgb> colours(256, qRgb(0, 0, 0));
  const auto& palette = bitmap.Palette();
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
    colours[static_cast<qsizetype>(i)] = qRgb(palette[i].red, palette[i].green, palette[i].blue);
  }
  indexed.setColorTable(colours);
  const auto& indices = bitmap.Indices();
  const std::size_t width = static_cast<std::size_t>(bitmap.Width());
  for (int row = 0; row < bitmap.Height(); ++row) {
    // Rows are copied one by one because QImage pads each scan line to 32 bits, while the indices
    // hold exactly width bytes per row. This needs at least width times height indices.
    std::memcpy(indexed.scanLine(row), indices.data() + static_cast<std::size_t>(row) * width,
                width);
  }
  // The texts are painted on this RGB copy, so the frame's own indices never change.
  QImage image = indexed.convertToFormat(QImage::Format_RGB32);

  if (!frame.Texts().empty()) {
    QPainter painter(&image);
    for (const GifFrameText& text : frame.Texts()) {
      QFont font = painter.font();
      // A cell height of zero or less keeps the painter's current font size.
      if (text.cell_height > 0) font.setPixelSize(text.cell_height);
      painter.setFont(font);
      painter.setPen(text.foreground ? QColor(text.foreground->red, text.foreground->green,
                                              text.foreground->blue)
                                     : QColor(Qt::black));
      if (text.background) {
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(
            QColor(text.background->red, text.background->green, text.background->blue));
      } else {
        painter.setBackgroundMode(Qt::TransparentMode);
      }
      const QRect clip(text.left, text.top, text.width, text.height);
      painter.setClipRect(clip);
      painter.drawText(clip, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       QString::fromStdString(Windows1252ToUtf8(text.text)));
    }
  }
  return image;
}

QImage GifGraphic::CurrentFrameBitmap() {
  const GifFrame* frame = image_.CurrentFrameData();
  if (frame == nullptr) return QImage();
  // Once the cached data has been freed, lock() returns null and no longer equals the live data,
  // so a stale bitmap is never reused.
  if (cached_data_.lock() != image_.Data() || cached_frame_ != image_.CurrentFrame()) {
    cached_bitmap_ = FrameBitmap(*frame);
    cached_data_ = image_.Data();
    cached_frame_ = image_.CurrentFrame();
  }
  return cached_bitmap_;
}

void GifGraphic::Draw(QPainter& painter, const QRect& rect) {
  const QImage bitmap = CurrentFrameBitmap();
  if (bitmap.isNull()) return;
  painter.drawImage(rect, bitmap);
}

void GifGraphic::SaveToClipboard(QClipboard& clipboard) {
  const QImage bitmap = CurrentFrameBitmap();
  if (!bitmap.isNull()) clipboard.setImage(bitmap);
}

Status GifGraphic::Assign(const Graphic* source) {
  if (source == nullptr) {
    image_.Assign(nullptr);
    return Status::Ok();
  }
  const auto* gif = dynamic_cast<const GifGraphic*>(source);
  // A refused source leaves the image untouched.
  if (gif == nullptr) return Status::Error(std::string("Cannot assign to ") + ClassName());
  image_.Assign(&gif->image_);
  return Status::Ok();
}

}  // namespace quire::gui
