// DesignFont: the font the reader window, its toolbar and the search window
// were designed with, 8-point "MS Sans Serif" (11 pixels at 96 dots per
// inch), in proportion to the program's font: a scale factor below 1 makes
// the program's font smaller than the desktop's instead of shrinking the
// widgets, and these windows' text follows it.
#pragma once

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <algorithm>
#include <cmath>

namespace quire {

// The program's font over the desktop's; 1 when either size is unknown.
inline double DesignFontScale() {
  const QFont program = QApplication::font();
  const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (program.pointSizeF() > 0 && desktop.pointSizeF() > 0) {
    return program.pointSizeF() / desktop.pointSizeF();
  }
  if (program.pixelSize() > 0 && desktop.pixelSize() > 0) {
    return static_cast<double>(program.pixelSize()) / desktop.pixelSize();
  }
  return 1;
}

// `pixels` (a size the windows were designed with) at the program's scale;
// at least one pixel.
inline int DesignPixels(int pixels) {
  return std::max(1, static_cast<int>(std::lround(pixels * DesignFontScale())));
}

inline QFont DesignFont() {
  QFont design(QStringLiteral("MS Sans Serif"));
  design.setPixelSize(DesignPixels(11));
  return design;
}

}  // namespace quire
