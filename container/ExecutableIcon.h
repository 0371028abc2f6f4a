// ExecutableIcon: an executable's own icon, chosen as Windows chooses it.
// The file's first icon group (RT_GROUP_ICON) lists its images; the best
// one no larger than the size asked for is taken (the largest; of equal
// sizes, the one with more colours), or, when every image is larger, the
// smallest, shrunk to fit. Images are never enlarged. Used for thumbnails,
// the start window's list and the EPUB export's cover.
//
// Only the PE headers, the resource directory and the icon's bytes are read
// (through the caller's bytes, which must outlive the call), so a large
// book costs no more than a small one. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "picture/Picture.h"
#include "support/Status.h"

namespace quire {

// One image listed in an icon group (a GRPICONDIRENTRY).
struct IconGroupEntry {
  int width = 0;   // 1 to 256 (the group's 0 means 256)
  int height = 0;  // the same
  int bit_count = 0;
  std::uint16_t id = 0;  // the RT_ICON resource holding the image
};

// The entries of an icon group resource. Fails (IsCorruption) when the
// bytes are not an icon group or the entries run past them.
Result<std::vector<IconGroupEntry>> ReadIconGroup(std::string_view group);

// The index in `entries` of the image to show at `size` pixels (the rule
// above); -1 for an empty list.
int ChooseIconImage(const std::vector<IconGroupEntry>& entries, int size);

// The icon image of the executable `file` to show at `size` pixels, decoded
// and shrunk to fit. Fails IsNotFound when the file has no icon group, and
// as the resource reader or the image decoder fail otherwise.
Result<picture::RgbaImage> ExecutableIcon(std::string_view file, int size);

}  // namespace quire
