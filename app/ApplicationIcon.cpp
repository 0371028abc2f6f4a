#include "app/ApplicationIcon.h"

#include <QIconEngine>
#include <QPainter>

namespace quire {
namespace {

// The application icon's seven pictures are decoded when a window first
// draws or hands over the icon, not when the program sets it at start-up,
// where decoding them would delay the first page by several milliseconds.
class ApplicationIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Pictures().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Pictures().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Pictures().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Pictures().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Pictures().availableSizes(mode, state);
  }
  QString key() const override { return QStringLiteral("QuireApplicationIcon"); }
  QIconEngine* clone() const override { return new ApplicationIconEngine; }

 private:
  const QIcon& Pictures() {
    if (pictures_.isNull()) {
      for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        pictures_.addFile(QStringLiteral(":/icons/org.quire.Quire-%1.png").arg(size),
                          QSize(size, size));
      }
    }
    return pictures_;
  }

  QIcon pictures_;
};

}  // namespace

QIcon ApplicationIcon() {
  return QIcon(new ApplicationIconEngine);
}

}  // namespace quire
