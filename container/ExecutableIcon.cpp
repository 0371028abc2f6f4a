/*
 * Returns an executable's icon as a decoded RGBA image no larger than a requested size. It takes
 * the first group-icon resource and parses it into one entry per listed image. ChooseIconImage
 * picks an entry by its pixel extent and colour depth. The chosen image resource is then found by
 * its id, decoded and shrunk to fit. Each step stops at the first failing status and passes it on.
 */
#include "container/ExecutableIcon.h"

#include <algorithm>

#include "container/ByteReader.h"
#include "container/PeResources.h"

namespace quire {
namespace {

// A group holds a 6-byte header (reserved, type, count) followed by count entries of 14 bytes
// each.
constexpr std::size_t kGroupHeaderSize = 6;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint16_t kIconResourceType = 1;  // GRPICONDIR.idType of icons

}  // namespace

Result<std::vector<IconGroupEntry>> ReadIconGroup(std::string_view group) {
  ByteReader reader(group);
  std::uint16_t reserved = 0, type = 0, count = 0;
  if (!reader.ReadUint16(reserved) || !reader.ReadUint16(type) || !reader.ReadUint16(count)) {
    return reader.ShortRead("icon group header", kGroupHeaderSize);
  }
  if (reserved != 0 || type != kIconResourceType) {
    return Status::Corruption("Icon is damaged: icon group header has reserved " +
                              std::to_string(reserved) + " and type " + std::to_string(type) +
                              ", not 0 and 1");
  }
  std::vector<IconGroupEntry> entries;
  entries.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::string_view bytes;
    // Each entry is cut out on its own, so the unchecked reads below always find their bytes:
    // 1+1+2+2+2+4+2 = 14.
    if (!reader.Take(kGroupEntrySize, bytes)) {
      return reader.ShortRead("icon group entry " + std::to_string(i), kGroupEntrySize);
    }
    ByteReader entry(bytes);
    std::uint8_t width = 0, height = 0;
    std::uint16_t planes = 0, bit_count = 0, id = 0;
    entry.ReadUint8(width);
    entry.ReadUint8(height);
    entry.Skip(2);  // colour count, reserved
    entry.ReadUint16(planes);
    entry.ReadUint16(bit_count);
    entry.Skip(4);  // bytes in the resource: the resource's own size counts
    entry.ReadUint16(id);
    // One byte cannot hold 256, so a stored 0 is read as 256.
    entries.push_back({width == 0 ? 256 : width, height == 0 ? 256 : height, bit_count, id});
  }
  return entries;
}

// Worked example at size 48 with extents 32, 48 and 64: 48 is chosen, being the largest that fits.
// At size 16 with extents 32 and 48, 32 is chosen. When extents are equal the higher bit count
// wins, and a full tie keeps the earlier entry.
int ChooseIconImage(const std::vector<IconGroupEntry>& entries, int size) {
  const auto extent = [](const IconGroupEntry& e) { return std::max(e.width, e.height); };
  int best = -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const IconGroupEntry& candidate = entries[static_cast<std::size_t>(i)];
    if (best < 0) {
      best = i;
      continue;
    }
    const IconGroupEntry& chosen = entries[static_cast<std::size_t>(best)];
    const bool candidate_fits = extent(candidate) <= size;
    const bool chosen_fits = extent(chosen) <= size;
    // An entry that fits always beats one that does not, whatever their extents.
    if (candidate_fits != chosen_fits) {
      if (candidate_fits) best = i;
    } else if (extent(candidate) != extent(chosen)) {
      // Among those that fit the largest; among those that do not, the
      // smallest, which loses least when shrunk.
      if ((extent(candidate) > extent(chosen)) == candidate_fits) best = i;
    } else if (candidate.bit_count > chosen.bit_count) {
      best = i;
    }
  }
  return best;
}

Result<picture::RgbaImage> ExecutableIcon(std::string_view file, int size) {
  auto group = FindFirstPeResource(file, kResourceTypeGroupIcon);
  if (!group.ok()) return group.status();
  auto entries = ReadIconGroup(group->bytes);
  if (!entries.ok()) return entries.status();
  const int chosen = ChooseIconImage(*entries, size);
  // Only an empty entry list gives -1.
  if (chosen < 0) return Status::NotFound("The icon group lists no image");
  auto icon =
      FindPeResourceById(file, kResourceTypeIcon, (*entries)[static_cast<std::size_t>(chosen)].id);
  if (!icon.ok()) return icon.status();
  auto image = picture::DecodeIconImage(icon->bytes);
  if (!image.ok()) return image.status();
  // ScaleToFit gets size, so an image already smaller than size comes back as decoded.
  return picture::ScaleToFit(*image, size);
}

}  // namespace quire
