// GIF pictures as graphics: drawing the current frame stretched into a
// rectangle, the clipboard, and the plain-text extension's text drawn with
// Qt's text drawing. The decoding is the core's (support/GifImage.h).
#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <memory>

#include "support/GifImage.h"
#include "support/Status.h"

class QClipboard;
class QPainter;

namespace quire::gui {

// What the reader's windows may ask of any picture.
class Graphic {
 public:
  virtual ~Graphic() = default;
  virtual const char* ClassName() const = 0;
  // Draws the picture stretched into `rect`; an empty picture draws nothing.
  virtual void Draw(QPainter& painter, const QRect& rect) = 0;
  virtual bool Empty() const = 0;
  virtual int Width() = 0;
  virtual int Height() = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual Status LoadFromStream(MemoryStream& stream) = 0;
  virtual Status SaveToStream(MemoryStream& stream) const = 0;
  // Form storage.
  virtual Status ReadData(MemoryStream& stream) = 0;
  virtual void WriteData(MemoryStream& stream) const = 0;
  virtual void LoadFromClipboard(const QClipboard& clipboard) = 0;
  virtual void SaveToClipboard(QClipboard& clipboard) = 0;
  // nullptr clears the picture.
  virtual Status Assign(const Graphic* source) = 0;

  // Called after the picture or its current frame changed.
  std::function<void()> OnChange;
};

class GifGraphic : public Graphic {
 public:
  GifGraphic();

  // The picture's frames, data and trigger.
  GifImage& Image() { return image_; }

  const char* ClassName() const override {
    return "TGIFImage";
  }  // the name error messages have always given
  void Draw(QPainter& painter, const QRect& rect) override;
  bool Empty() const override { return image_.Empty(); }
  int Width() override { return image_.Width(); }
  int Height() override { return image_.Height(); }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  Status LoadFromStream(MemoryStream& stream) override { return image_.LoadFromStream(stream); }
  Status SaveToStream(MemoryStream& stream) const override { return image_.SaveToStream(stream); }
  Status ReadData(MemoryStream& stream) override { return image_.ReadData(stream); }
  void WriteData(MemoryStream& stream) const override { image_.WriteData(stream); }
  // Does nothing: pictures come from files.
  void LoadFromClipboard(const QClipboard&) override {}
  // Hands the current frame's bitmap to the clipboard.
  void SaveToClipboard(QClipboard& clipboard) override;
  // From another GIF picture: shares its data and takes its current frame.
  // From any other kind of graphic: fails with "Cannot assign to TGIFImage".
  Status Assign(const Graphic* source) override;

  // The current frame's bitmap (a null image when no frame is current). The
  // frame itself cannot be changed through it: QImage copies on write.
  QImage CurrentFrameBitmap();
  // A frame as an RGB image: its indices through its palette (indices the
  // palette lacks show black), with its plain texts drawn on it.
  static QImage FrameBitmap(const GifFrame& frame);

 private:
  GifImage image_;
  // The bitmap of the current frame, kept until the data or frame changes.
  std::weak_ptr<GifData> cached_data_;
  int cached_frame_ = -1;
  QImage cached_bitmap_;
};

}  // namespace quire::gui
