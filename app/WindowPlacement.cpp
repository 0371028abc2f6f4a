/*
 * Converts between Qt rectangles and the layout code's ScreenRect, and finds a screen's usable
 * area after taking off the window's frame; KeepOnScreen passes both rectangles to KeepInside, and
 * FitOnScreen clamps a size to that area.
 */
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include "app/ReaderLayout.h"

namespace quire {
namespace {

QRect AvailableFor(const QWidget& window, const QScreen& screen) {
  // A usual title bar and border, for a window whose frame is not known yet.
  static constexpr QMargins kFrameAllowance(4, 30, 4, 4);
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  // Frame thickness on each side, from the inner and outer rectangles: an inner left of 104 and an
  // outer left of 100 give 4.
  QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
  // All four margins are zero while the frame is still unknown.
  if (frame.isNull()) frame = kFrameAllowance;
  return screen.availableGeometry().marginsRemoved(frame);
}

}  // namespace

QRect KeepOnScreen(const QWidget& window, const QRect& wanted, const QScreen& screen) {
  const QRect available = AvailableFor(window, screen);
  const ScreenRect kept =
      KeepInside({wanted.left(), wanted.top(), wanted.width(), wanted.height()},
                 {available.left(), available.top(), available.width(), available.height()});
  return QRect(kept.left, kept.top, kept.width, kept.height);
}

QSize FitOnScreen(const QWidget& window, const QSize& wanted) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // With no screen at all, the size passes through unchanged.
  if (screen == nullptr) return wanted;
  // boundedTo clamps each side on its own: 2000x900 against 1912x1046 gives 1912x900.
  return wanted.boundedTo(AvailableFor(window, *screen).size());
}

}  // namespace quire
