// Pictures stored in a book (BMP glyphs, splash and header pictures, the
// About icon), decoded with Qt. A picture that does not decode is no
// picture: the window goes on without it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <string_view>

#include "container/BookSettings.h"

namespace quire {

// Decodes the bytes of a BMP (or any format Qt reads); null when absent or
// undecodable.
QImage DecodePicture(const PictureBytes& bytes);

// The picture with the colour of its bottom-left pixel made transparent, as
// transparent glyphs and pictures are drawn.
QImage WithTransparentCorner(const QImage& image);

// Decodes an icon record (an ICO file), taking its largest image.
QImage DecodeIcon(const PictureBytes& bytes);

// A book text (Windows-1252 bytes) as a QString.
QString BookText(std::string_view bytes);

}  // namespace quire
