/*
 * Turns BMP files and icon files into PNG data, and can also decode PNG icons and shrink RGBA
 * images by area averaging. BmpToPng checks the 14-byte file header and passes the rest to
 * DecodeDib. IcoToPng lets LargestIcoImage choose a directory entry, then copies an embedded PNG
 * as it is or decodes the entry as an icon bitmap, and EncodePng writes the RGBA result. DecodePng
 * runs libpng inside ReadPng, whose errors longjmp back with their text left in a shared
 * PngSource. Every decoding failure is a Corruption status with the same prefix.
 */
#include "picture/Picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quire::picture {
namespace {

// IsPng compares the start of the data with these eight bytes. The length is given explicitly so
// the view holds exactly them.
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionBitFields = 3;

// Reads little-endian with no bounds check, so callers must make sure both bytes exist. Bytes 0x34
// 0x12 give 0x1234.
std::uint32_t Read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
std::uint32_t Read32(std::string_view bytes, std::size_t at) {
  return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

Status Damaged(const std::string& text) {
  return Status::Corruption("Picture is damaged: " + text);
}

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// One row of a bitmap or mask: the bits of `width` pixels, padded to a
// multiple of four bytes.
std::size_t RowBytes(std::uint32_t width, std::uint32_t bits) {
  // Example: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 = 3 words, so 12 bytes. 17 pixels
  // at 1 bit give one word, so 4 bytes.
  return ((std::size_t{width} * bits + 31) / 32) * 4;
}

// The value under a bit field mask, widened or narrowed to 8 bits.
std::uint8_t MaskedChannel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  // shift finds the lowest set bit of the mask, and bits counts the run of ones above it. Fields
  // wider than 8 bits keep their top 8 bits; narrower ones are scaled to 0 to 255 with rounding.
  // With mask 0x7C00, shift is 10, top is 31 and bits is 5, so a value of 16 gives (16 * 255 + 15)
  // / 31 = 132.
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const std::uint32_t top = mask >> shift;
  int bits = 0;
  while (bits < 32 && ((top >> bits) & 1) != 0) ++bits;
  const std::uint32_t value = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

// Decodes a device-independent bitmap: the info header at the start of
// `dib`, then bit field masks and the palette, and the pixels at
// `pixel_offset` from the start of `dib` (0: right after the palette). In an
// icon image the height counts the AND mask too, whose rows follow the
// colour rows.
Result<RgbaImage> DecodeDib(std::string_view dib, std::size_t pixel_offset, bool icon) {
  const std::string what = icon ? "icon bitmap " : "bitmap ";
  // Fewer than four bytes read as header size 0, which then needs 40 bytes and fails the check
  // below.
  const std::uint32_t header_size = dib.size() >= 4 ? Read32(dib, 0) : 0;
  const std::size_t header_needed = header_size == 12 ? 12 : 40;
  if (dib.size() < header_needed) {
    return Damaged("bitmap header needs " + std::to_string(header_needed) + " bytes, " +
                   Bytes(dib.size()) + " given");
  }
  std::int64_t width = 0, raw_height = 0;
  std::uint32_t bits = 0, compression = kCompressionRgb, colours_used = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t palette_entry = 4;
  // The 12-byte core header has 16-bit width and height, no compression or colour count, and
  // 3-byte palette entries. Its height is read as signed.
  if (header_size == 12) {
    width = Read16(dib, 4);
    raw_height = static_cast<std::int16_t>(Read16(dib, 6));
    bits = Read16(dib, 10);
    palette_entry = 3;
  } else if (header_size >= 40 && header_size <= dib.size()) {
    width = static_cast<std::int32_t>(Read32(dib, 4));
    raw_height = static_cast<std::int32_t>(Read32(dib, 8));
    bits = Read16(dib, 14);
    compression = Read32(dib, 16);
    colours_used = Read32(dib, 32);
  } else {
    return Damaged("bitmap header size " + std::to_string(header_size) +
                   " is not 12 or between 40 and " + std::to_string(dib.size()));
  }
  // Icons are stored bottom-up, their height doubled for the mask; other
  // bitmaps with a negative height are stored top-down.
  const bool top_down = !icon && raw_height < 0;
  // An icon height of 64 gives 32 colour rows, the other 32 being mask rows. A negative icon
  // height stays negative after halving and fails the check below.
  const std::int64_t height = icon ? raw_height / 2 : (top_down ? -raw_height : raw_height);
  // Icons are limited per side and other bitmaps by their pixel count. The count is multiplied in
  // 64 bits so large sides cannot wrap.
  if (icon) {
    if (width <= 0 || height <= 0 || width > kMaxIconExtent || height > kMaxIconExtent) {
      return Damaged("bitmap of " + std::to_string(width) + " x " + std::to_string(raw_height) +
                     " pixels (half the height is the mask) is not between 1 and " +
                     std::to_string(kMaxIconExtent) + " a side");
    }
  } else if (width <= 0 || height <= 0 ||
             static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
                 kMaxBmpPixels) {
    return Damaged("bitmap of " + std::to_string(width) + " x " + std::to_string(raw_height) +
                   " pixels is empty or larger than " + std::to_string(kMaxBmpPixels) + " pixels");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return Damaged("bitmap with " + std::to_string(bits) + " bits a pixel");
  }
  if (compression != kCompressionRgb && compression != kCompressionBitFields) {
    return Damaged("bitmap compression " + std::to_string(compression) +
                   " (only 0, none, and 3, bit fields, are read)");
  }
  std::size_t palette_at = header_size;
  if (compression == kCompressionBitFields) {
    if (bits != 16 && bits != 32) {
      return Damaged("bitmap bit fields with " + std::to_string(bits) +
                     " bits a pixel (only 16 and 32)");
    }
    // A 40-byte header is followed by the three masks; longer headers hold
    // them (and from 56 bytes the alpha mask). Either way they take bytes 40
    // to 52, which a header of 41 to 51 bytes does not cover.
    if (dib.size() < 52) return Damaged(what + "bit field masks cut short");
    // Only a bare 40-byte header is followed by separate masks, which moves the palette and pixel
    // start 12 bytes on. Any other header size leaves palette_at at the header's end.
    if (header_size == 40) palette_at += 12;
    for (std::size_t i = 0; i < 3; ++i) masks[i] = Read32(dib, 40 + 4 * i);
    // The alpha mask is read only from headers of 56 bytes or more. Otherwise it stays 0, and
    // bit-field pixels get alpha 255.
    if (header_size >= 56) masks[3] = Read32(dib, 52);
  } else if (bits == 16) {
    // 16-bit pixels without bit fields use five bits each for red, green and blue.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  }

  // Palette entries are blue, green, red (and a spare byte); an index past
  // the palette is black.
  std::vector<std::uint8_t> palette;
  if (bits <= 8) {
    // A colours_used of 0 means the full 2^bits entries, and larger values are capped there. An
    // 8-bit image with colours_used 16 reads 16 entries, or 64 bytes with 4-byte entries.
    const std::size_t count =
        colours_used == 0 ? 1u << bits : std::min<std::size_t>(colours_used, 1u << bits);
    // The header checks above keep palette_at within dib.size() here, so the subtraction cannot
    // wrap.
    if (count * palette_entry > dib.size() - palette_at) {
      return Damaged(what + "palette at offset " + std::to_string(palette_at) + " needs " +
                     Bytes(count * palette_entry) + ", " + std::to_string(dib.size() - palette_at) +
                     " remain");
    }
    // The palette always has all 2^bits slots, so any index read from a pixel stays inside it.
    // Slots past count stay black.
    palette.assign(std::size_t{3} << bits, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = palette_at + i * palette_entry;
      palette[3 * i] = static_cast<std::uint8_t>(dib[at + 2]);
      palette[3 * i + 1] = static_cast<std::uint8_t>(dib[at + 1]);
      palette[3 * i + 2] = static_cast<std::uint8_t>(dib[at]);
    }
    // A pixel_offset of 0 means the rows follow the palette; a nonzero one is taken as given.
    if (pixel_offset == 0) pixel_offset = palette_at + count * palette_entry;
  } else if (pixel_offset == 0) {
    pixel_offset = palette_at;
  }

  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  const std::size_t row_bytes = RowBytes(w, bits);
  const std::size_t mask_row_bytes = RowBytes(w, 1);
  // Dividing instead of multiplying keeps this check free of overflow: it asks whether h whole
  // rows fit after pixel_offset. row_bytes is at least 4, since width is at least 1.
  if (pixel_offset > dib.size() || (dib.size() - pixel_offset) / row_bytes < h) {
    return Damaged(what + "colours at offset " + std::to_string(pixel_offset) + " need " +
                   Bytes(std::uint64_t{row_bytes} * h) + ", " +
                   std::to_string(dib.size() - std::min(pixel_offset, dib.size())) + " remain");
  }
  const std::size_t mask_at = pixel_offset + row_bytes * h;
  // The mask counts only if all h of its rows fit after the colour rows.
  const bool has_mask = icon && (dib.size() - mask_at) / mask_row_bytes >= h;
  // A 32-bit image carries its own alpha; its mask may then be left out.
  if (icon && !has_mask && bits != 32) {
    return Damaged(what + "mask at offset " + std::to_string(mask_at) + " needs " +
                   Bytes(std::uint64_t{mask_row_bytes} * h) + ", " +
                   std::to_string(dib.size() - mask_at) + " remain");
  }

  RgbaImage image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.resize(std::size_t{w} * h * 4);
  // Plain 32-bit pixels carry a fourth byte, and bit fields may carry an alpha mask. Only in those
  // cases can pixel alpha be used.
  const bool alpha_channel = (bits == 32 && compression == kCompressionRgb) || masks[3] != 0;
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t source_row = top_down ? y : h - 1 - y;
    const std::string_view row = dib.substr(pixel_offset + source_row * row_bytes, row_bytes);
    std::uint8_t* out = &image.pixels[std::size_t{y} * w * 4];
    for (std::uint32_t x = 0; x < w; ++x, out += 4) {
      std::uint8_t r = 0, g = 0, b = 0, a = 255;
      if (bits <= 8) {
        // Indexed pixels pack from the most significant bit. At 4 bits, x = 3 starts at bit 12,
        // which is byte 1 with shift 8 - 4 - 4 = 0, the low nibble. At 1 bit, x = 0 uses shift 7.
        const std::size_t bit = std::size_t{x} * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        const unsigned index =
            (static_cast<std::uint8_t>(row[bit / 8]) >> shift) & ((1u << bits) - 1);
        r = palette[3 * index], g = palette[3 * index + 1], b = palette[3 * index + 2];
      } else if (bits == 24 || (bits == 32 && compression == kCompressionRgb)) {
        const std::size_t at = std::size_t{x} * (bits / 8);
        b = static_cast<std::uint8_t>(row[at]), g = static_cast<std::uint8_t>(row[at + 1]),
        r = static_cast<std::uint8_t>(row[at + 2]);
        if (bits == 32) a = static_cast<std::uint8_t>(row[at + 3]);
      } else {
        const std::size_t at = std::size_t{x} * (bits / 8);
        const std::uint32_t pixel = bits == 16 ? Read16(row, at) : Read32(row, at);
        r = MaskedChannel(pixel, masks[0]), g = MaskedChannel(pixel, masks[1]),
        b = MaskedChannel(pixel, masks[2]);
        if (masks[3] != 0) a = MaskedChannel(pixel, masks[3]);
      }
      // any_alpha records whether an alpha-carrying image has any pixel that is not fully
      // transparent.
      any_alpha = any_alpha || (alpha_channel && a != 0);
      out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    }
  }
  // A used alpha channel decides transparency alone, and the icon's AND mask is then ignored.
  if (any_alpha) return image;
  // An alpha channel whose values are all zero is not used.
  if (alpha_channel) {
    // Opaque alpha here lets the AND mask below, if present, decide transparency.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  }
  if (has_mask) {
    for (std::uint32_t y = 0; y < h; ++y) {
      // Mask rows are stored bottom-up like the colour rows. A set bit, read most significant
      // first, makes the pixel fully transparent.
      const std::string_view row = dib.substr(mask_at + (h - 1 - y) * mask_row_bytes);
      for (std::uint32_t x = 0; x < w; ++x) {
        if (((static_cast<std::uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1) != 0) {
          image.pixels[(std::size_t{y} * w + x) * 4 + 3] = 0;
        }
      }
    }
  }
  return image;
}

// The source pixels that make up each output pixel along one axis, with the
// share of each: output pixel i covers [i * from / to, (i + 1) * from / to).
struct Tap {
  int source;
  double weight;
};
// The weights are divided by the scale, so each output pixel's taps sum to 1. From 5 to 2 the
// scale is 2.5: output 0 covers [0, 2.5) and takes sources 0 and 1 at 0.4 each and source 2 at
// 0.2. Output 1 takes source 2 at 0.2, and sources 3 and 4 at 0.4 each.
std::vector<std::vector<Tap>> AreaTaps(int from, int to) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
  const double scale = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double start = i * scale, end = (i + 1) * scale;
    for (int s = static_cast<int>(start); s < from && s < end; ++s) {
      const double weight = std::min<double>(end, s + 1) - std::max<double>(start, s);
      if (weight > 0) taps[static_cast<std::size_t>(i)].push_back({s, weight / scale});
    }
  }
  return taps;
}

}  // namespace

bool IsPng(std::string_view bytes) {
  return bytes.starts_with(kPngSignature);
}

Result<RgbaImage> DecodeBmp(std::string_view bmp) {
  // The 14-byte file header starts with BM and holds, at byte 10, the pixel offset counted from
  // the start of the file. DecodeDib counts from the info header, hence the shift by 14.
  if (bmp.size() < 14 || bmp.substr(0, 2) != "BM") return Damaged("no BMP file header");
  const std::uint32_t pixel_offset = Read32(bmp, 10);
  if (pixel_offset < 14 || pixel_offset > bmp.size()) {
    return Damaged("BMP pixel offset " + std::to_string(pixel_offset) + " is not between 14 and " +
                   std::to_string(bmp.size()));
  }
  return DecodeDib(bmp.substr(14), pixel_offset - 14, false);
}

Result<RgbaImage> DecodeIconImage(std::string_view bytes) {
  // Icon entries can hold a whole PNG, told apart by its signature. Anything else is decoded as a
  // bitmap with icon rules.
  if (IsPng(bytes)) return DecodePng(bytes);
  return DecodeDib(bytes, 0, true);
}

namespace {

// What libpng's callbacks share with the decoder: the bytes read, and the
// error's text (libpng leaves by longjmp, so nothing here has a
// destructor).
struct PngSource {
  const char* data;
  std::size_t size;
  std::size_t offset;
  // Stays empty unless OnPngError or ReadPng writes to it. DecodePng uses this to tell failures
  // apart.
  char message[160];
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // The test is written so that offset plus count cannot wrap. A short read raises a libpng error,
  // which ends in OnPngError.
  if (count > source->size - source->offset) png_error(png, "file cut short");
  std::memcpy(out, source->data + source->offset, count);
  source->offset += count;
}

void OnPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  // The text is copied, cut to fit the buffer, before png_longjmp returns control to the setjmp in
  // ReadPng.
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// The chunks that carry no pixels, skipped unread: a file can hold
// thousands of compressed text or profile chunks that would otherwise be
// inflated one by one. Transparency (tRNS) is kept.
constexpr png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
    "sRGB\0tEXt\0tIME\0zTXt";

// Decodes into `pixels` (rows of `width` RGBA pixels); false with
// source.message set on failure. Only plain data lives in this frame:
// libpng's errors longjmp out of it.
bool ReadPng(PngSource& source, png_structp png, png_infop info, std::vector<std::uint8_t>& pixels,
             std::vector<png_bytep>& rows, png_uint_32& width, png_uint_32& height) {
  // setjmp returns nonzero when a libpng error jumps back here, and the read then reports failure.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, ReadPngBytes);
  // Unknown chunks are never kept, and the listed known ones are treated the same. Each listed
  // name takes five bytes with its terminating zero, so sizeof / 5 is the number of names.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(sizeof kSkippedChunks / 5));
  // While reading, libpng itself rejects oversized sides and chunk allocations over one mebibyte.
  png_set_user_limits(png, kMaxIconExtent, kMaxIconExtent);
  png_set_chunk_malloc_max(png, 1u << 20);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // This return leaves message empty, which DecodePng turns into its size report.
  if (width == 0 || height == 0 || width > kMaxIconExtent || height > kMaxIconExtent) {
    return false;
  }
  // Palette, grey and low-depth images expand to 8 bits, 16-bit samples shrink to 8, grey becomes
  // RGB, and opaque alpha is added where missing. Every row should then be width * 4 bytes, which
  // the next check confirms.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    std::snprintf(source.message, sizeof source.message, "unexpected row size");
    return false;
  }
  pixels.resize(std::size_t{width} * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + std::size_t{y} * width * 4;
  // Only the image's own rows are inflated: png_read_end, which would go
  // on through whatever data follows them, is never called.
  png_read_image(png, rows.data());
  return true;
}

}  // namespace

Result<RgbaImage> DecodePng(std::string_view bytes) {
  // offset starts at 0 and message is zero-filled; an empty message marks that no error text was
  // set.
  PngSource source{bytes.data(), bytes.size(), 0, {}};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, IgnorePngWarning);
  // A null png struct leaves info null too, so one branch covers both allocation failures.
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Damaged("PNG image: out of memory");
  }
  RgbaImage image;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  const bool read = ReadPng(source, png, info, image.pixels, rows, width, height);
  // The structures are freed on success and failure alike, after the frame holding the jump target
  // has returned.
  png_destroy_read_struct(&png, &info, nullptr);
  // A failure without a message is what the side check in ReadPng leaves, so the width and height
  // it read explain the failure.
  if (!read && source.message[0] == '\0') {
    return Damaged("PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is not between 1 and " + std::to_string(kMaxIconExtent) + " a side");
  }
  if (!read) return Damaged(std::string("PNG image: ") + source.message);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  return image;
}

Result<std::string_view> LargestIcoImage(std::string_view ico) {
  // An icon file starts with a 16-bit 0, then type 1, then the entry count. Each entry is 16
  // bytes, starting at byte 6.
  if (ico.size() < 6 || Read16(ico, 0) != 0 || Read16(ico, 2) != 1) {
    return Damaged("no icon header");
  }
  const std::uint32_t count = Read16(ico, 4);
  if (count == 0 || 6 + 16 * std::size_t{count} > ico.size()) {
    return Damaged("icon directory of " + std::to_string(count) + " entries cut short");
  }
  std::size_t best = count;
  std::uint64_t best_score = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    // A width or height of 0 stands for 256.
    const auto extent = [&](std::size_t field) -> std::uint64_t {
      const auto value = static_cast<std::uint8_t>(ico[at + field]);
      return value == 0 ? 256 : value;
    };
    // Area dominates the score, and the 16-bit field at entry byte 6, capped at 255, breaks ties;
    // that field is bits per pixel in the icon directory format. 32 x 32 at 32 bits scores 1024 <<
    // 8 | 32 = 262176, while 48 x 48 at 8 bits scores 589832 and wins.
    const std::uint64_t score =
        (extent(0) * extent(1)) << 8 | std::min<std::uint32_t>(Read16(ico, at + 6), 255);
    const std::uint32_t size = Read32(ico, at + 8);
    const std::uint32_t offset = Read32(ico, at + 12);
    // Entries whose data reach past the end of the file are skipped. The test is written so that
    // offset plus size cannot wrap.
    if (offset > ico.size() || size > ico.size() - offset) continue;
    // Only a strictly higher score replaces the choice, so the first of several equal entries is
    // kept.
    if (best == count || score > best_score) best = i, best_score = score;
  }
  if (best == count) return Damaged("no icon image lies inside the file");
  const std::size_t at = 6 + 16 * best;
  return ico.substr(Read32(ico, at + 12), Read32(ico, at + 8));
}

RgbaImage ScaleToFit(const RgbaImage& image, int size) {
  // Images are only ever shrunk. A size of 0 or less, or an image already within size, comes back
  // as a copy.
  if (size <= 0 || (image.width <= size && image.height <= size)) return image;
  // The longer side sets the factor, and each side is rounded and kept between 1 and size. 300 x
  // 150 into 100 gives 100 x 50, and 1000 x 1 into 16 gives 16 x 1.
  const double factor = static_cast<double>(size) / std::max(image.width, image.height);
  RgbaImage out;
  out.width = std::clamp(static_cast<int>(std::lround(image.width * factor)), 1, size);
  out.height = std::clamp(static_cast<int>(std::lround(image.height * factor)), 1, size);
  const auto columns = AreaTaps(image.width, out.width);
  const auto rows = AreaTaps(image.height, out.height);

  // Colour is averaged premultiplied by alpha, so that transparent pixels
  // lend no colour to their neighbours. First along rows, then columns.
  const std::size_t in_width = static_cast<std::size_t>(image.width);
  // The first pass narrows each input row to out.width pixels and holds the premultiplied sums in
  // doubles.
  std::vector<double> across(static_cast<std::size_t>(out.width) * image.height * 4, 0.0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double* sum = &across[(static_cast<std::size_t>(y) * out.width + x) * 4];
      for (const Tap& tap : columns[static_cast<std::size_t>(x)]) {
        const std::uint8_t* p = &image.pixels[(y * in_width + tap.source) * 4];
        const double alpha = p[3] * tap.weight;
        sum[0] += p[0] * alpha;
        sum[1] += p[1] * alpha;
        sum[2] += p[2] * alpha;
        sum[3] += alpha;
      }
    }
  }
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      // The second pass combines those rows vertically. Since each axis' weights sum to 1, sum[3]
      // ends as the averaged alpha.
      for (const Tap& tap : rows[static_cast<std::size_t>(y)]) {
        const double* p = &across[(static_cast<std::size_t>(tap.source) * out.width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * tap.weight;
      }
      std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
      const auto channel = [](double value) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      };
      o[3] = channel(sum[3]);
      // Colour is divided by the summed alpha to undo the premultiplying. An output pixel with no
      // alpha at all gets black.
      for (int c = 0; c < 3; ++c) o[c] = sum[3] > 0 ? channel(sum[c] / sum[3]) : 0;
    }
  }
  return out;
}

// Uses libpng's simplified writer in two calls: the first only measures the encoded size, and the
// second writes into a buffer of that size. The buffer is then cut to the size actually written. A
// row stride of 0 means rows of width * 4 bytes with no padding.
Result<std::string> EncodePng(const RgbaImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr)) {
    return Status::Error(std::string("cannot encode PNG: ") + png.message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return Status::Error(std::string("cannot encode PNG: ") + png.message);
  }
  bytes.resize(size);
  return bytes;
}

Result<std::string> BmpToPng(std::string_view bmp) {
  Result<RgbaImage> image = DecodeBmp(bmp);
  if (!image.ok()) return image.status();
  return EncodePng(*image);
}

Result<std::string> IcoToPng(std::string_view ico) {
  Result<std::string_view> bytes = LargestIcoImage(ico);
  if (!bytes.ok()) return bytes.status();
  // An embedded PNG is returned as its bytes, copied out of the icon file without decoding.
  if (IsPng(*bytes)) return std::string(*bytes);
  // Other entries are bitmaps read with icon rules: a doubled height and an AND mask.
  Result<RgbaImage> image = DecodeDib(*bytes, 0, true);
  if (!image.ok()) return image.status();
  return EncodePng(*image);
}

}  // namespace quire::picture
