// Windows kept on the screen: a window's place and size from a book, the
// memory of books or a design, brought onto the desktop's available area at
// any scale factor.
#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace quire {

// `wanted`, a window's inner geometry, moved and shrunk as little as needed
// for `window` with its frame to lie on the available area of `screen` (the
// desktop less its panels). Before the window is first shown its frame is
// not known yet, and room for a usual title bar and border is kept.
QRect KeepOnScreen(const QWidget& window, const QRect& wanted, const QScreen& screen);

// `wanted`, a window's inner size, shrunk as little as needed for `window`
// with its frame to fit on its screen (the window manager places it).
QSize FitOnScreen(const QWidget& window, const QSize& wanted);

}  // namespace quire
