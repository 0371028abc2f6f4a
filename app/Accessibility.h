// Accessibility: what the reader's own widgets tell assistive technology
// (a screen reader over AT-SPI) beyond Qt's defaults. The toolbar panel is
// a tool bar, where Qt would report a plain frame; a clickable label marked
// as a link (About's address lines, a header picture with a link) is a link
// that can be pressed; the application lists its open pop-up menus among
// its windows, which Qt leaves out. Everything else is Qt's own, with the
// names the windows give their controls.
#pragma once

#include <QWidget>

namespace quire {

// Adds the reader's interfaces to Qt's; once per program, later calls do
// nothing. Called before the application object is made, so that the
// application's own interface is the reader's.
void InstallReaderAccessibility();

// Marks `label` (a ClickableLabel) as a link or not; before it is first
// shown, as Qt keeps the interface it made first.
void MarkAsLink(QWidget* label, bool link);

}  // namespace quire
