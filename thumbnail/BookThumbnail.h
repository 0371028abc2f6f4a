// Thumbnails of book executables for file managers (`quire-tool thumbnail`):
// the executable's own icon (container/ExecutableIcon.h, where the icon is
// chosen and decoded), or, for a book without an icon or whose icon is
// damaged, Quire's own book icon.
//
// Only the PE headers, the resource directory and the icon's bytes are read
// (through the caller's mapping), so a large book costs no more than a small
// one.
#pragma once

#include <string>
#include <string_view>

#include "container/ExecutableIcon.h"
#include "picture/Picture.h"
#include "support/Status.h"

namespace quire::thumbnail {

// The icon reading lives in container/; these names keep the thumbnailer's
// callers as they were.
using quire::ChooseIconImage;
using quire::ExecutableIcon;
using quire::IconGroupEntry;
using quire::ReadIconGroup;

// Quire's own book icon (the 256-pixel application icon), a PNG file.
std::string_view QuireBookIconPng();

// The thumbnail of the book executable `file` at `size` pixels as a PNG
// file: ExecutableIcon, or Quire's icon shrunk to fit when the book has no
// usable icon. The caller has checked that `file` is a book.
Result<std::string> BookThumbnailPng(std::string_view file, int size);

}  // namespace quire::thumbnail
