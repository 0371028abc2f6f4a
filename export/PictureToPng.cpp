/*
 * Decodes uncompressed BMP bitmaps and ICO icons into 8-bit RGBA images and encodes them as PNG
 * bytes in a string through libpng. BmpToPng drops the 14-byte file header and IcoToPng picks one
 * directory entry. Both hand the bitmap to DecodeDib, which checks the header, palette and pixel
 * extents against the bytes before reading any pixel. EncodePng then writes the rows top to
 * bottom. An icon image that is already a PNG is returned as it is, and no state is kept between
 * calls.
 */
#include "export/PictureToPng.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quire {
namespace {

// The largest picture we decode: 16384 x 16384 pixels.
constexpr std::uint64_t kMaxPixels = 16384ull * 16384ull;

// Little-endian reads; the caller guarantees that the bytes at `at` exist.
std::uint32_t Read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}
std::uint32_t Read32(std::string_view bytes, std::size_t at) {
  return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

Status Damaged(const std::string& what) {
  return Status::Error("Picture is damaged: " + what);
}

// Takes the value of a bit field mask to 8 bits.
std::uint8_t MaskedChannel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  std::uint32_t top = mask >> shift;
  int bits = 0;
  while ((top >> bits) & 1) ++bits;
  const std::uint32_t value = (pixel & mask) >> shift;
  // Wide fields keep their top 8 bits, so a 10-bit mask 0x3FF gives value >> 2.
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  // Narrow fields are scaled with rounding: mask 0x03E0 gives shift 5 and top 31, and a field
  // value of 16 gives (16*255+15)/31 = 132.
  return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

// Decodes a device-independent bitmap: the info header at the start of
// `dib`, the palette after it, and the pixels at `pixel_offset` from the
// start of `dib` (0: right after the palette). In icons the height counts
// the AND mask too (`icon`), which then follows the colour pixels.
Result<RgbaImage> DecodeDib(std::string_view dib, std::size_t pixel_offset, bool icon) {
  if (dib.size() < 12) return Damaged("the bitmap header is cut short");
  const std::uint32_t header_size = Read32(dib, 0);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0, colors_used = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t palette_entry = 4;
  // The 12-byte core header has 16-bit width and height fields and 3-byte palette entries; larger
  // headers must fit inside `dib`.
  if (header_size == 12) {
    width = Read16(dib, 4);
    height = static_cast<std::int16_t>(Read16(dib, 6));
    bits = Read16(dib, 10);
    palette_entry = 3;
  } else if (header_size >= 40 && header_size <= dib.size()) {
    width = static_cast<std::int32_t>(Read32(dib, 4));
    height = static_cast<std::int32_t>(Read32(dib, 8));
    bits = Read16(dib, 14);
    compression = Read32(dib, 16);
    colors_used = Read32(dib, 32);
    // Headers of 52 bytes or more carry the bit field masks themselves, and those of 56 or more
    // add an alpha mask.
    if (compression == 3 && header_size >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = Read32(dib, 40 + 4 * static_cast<std::size_t>(i));
      if (header_size >= 56) masks[3] = Read32(dib, 52);
    }
  } else {
    return Damaged("unknown bitmap header size " + std::to_string(header_size));
  }
  std::size_t palette_at = header_size;
  // With a 40-byte header, the three masks follow the header, so the palette starts 12 bytes
  // later.
  if (compression == 3 && header_size == 40) {
    if (dib.size() < 52) return Damaged("bit field masks cut short");
    for (int i = 0; i < 3; ++i) masks[i] = Read32(dib, 40 + 4 * static_cast<std::size_t>(i));
    palette_at += 12;
  }
  if (compression != 0 && compression != 3) {
    return Status::Error("Compressed bitmaps are not converted (compression " +
                         std::to_string(compression) + ")");
  }
  if (compression == 3 && bits != 16 && bits != 32) return Damaged("bit fields need 16 or 32 bits");
  // A negative height marks rows stored top to bottom; the default is bottom to top.
  const bool top_down = height < 0;
  if (top_down) height = -height;
  // An icon's height covers the colour rows plus the AND mask rows, so only half are colour.
  if (icon) height /= 2;
  // Checking the pixel count up front bounds the image allocation to kMaxPixels * 4 bytes.
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) {
    return Damaged("size " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return Damaged("unsupported " + std::to_string(bits) + " bits per pixel");
  }
  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    // A colours-used value of 0 means the full 2^bits palette, and larger values are clamped to
    // that size.
    std::size_t count = colors_used != 0 ? colors_used : (1u << bits);
    count = std::min<std::size_t>(count, 1u << bits);
    if (palette_at + count * palette_entry > dib.size()) return Damaged("palette cut short");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = palette_at + i * palette_entry;
      // Palette entries are stored blue, green, red and are packed here with red in the low byte
      // to match the reads that follow.
      palette.push_back(static_cast<std::uint8_t>(dib[at + 2]) |
                        static_cast<std::uint8_t>(dib[at + 1]) << 8 |
                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(dib[at])) << 16);
    }
    // Pads the palette to 2^bits with black, so any index a pixel holds is in range.
    palette.resize(1u << bits, 0);
    if (pixel_offset == 0) pixel_offset = palette_at + count * palette_entry;
  } else if (pixel_offset == 0) {
    pixel_offset = palette_at;
  }
  // Uncompressed 16-bit pixels use the 5-5-5 layout.
  if (bits == 16 && compression == 0) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  // Rows are padded to 4 bytes: width 10 at 24 bits gives (240+31)/32*4 = 32 bytes for 30 bytes of
  // pixels.
  const std::size_t row_bytes = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  const std::size_t mask_row_bytes = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  // Dividing rather than multiplying row_bytes by h keeps the check from overflowing.
  if (pixel_offset > dib.size() || (dib.size() - pixel_offset) / row_bytes < h) {
    return Damaged("pixels cut short");
  }
  // The AND mask, one bit per pixel with rows padded to 4 bytes, is used only when all of its rows
  // fit after the colour pixels.
  const bool has_mask = icon && (dib.size() - pixel_offset - row_bytes * h) / mask_row_bytes >= h;

  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t source_row = top_down ? y : h - 1 - y;
    const std::string_view row = dib.substr(pixel_offset + source_row * row_bytes, row_bytes);
    char* out = image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t r = 0, g = 0, b = 0, a = 255;
      if (bits <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        const std::uint8_t byte = static_cast<std::uint8_t>(row[bit / 8]);
        // Pixels fill each byte from its high bits: at 4 bits, x=2 takes the high nibble of row[1]
        // and x=3 the low one.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const std::uint32_t color = palette[index];
        r = static_cast<std::uint8_t>(color), g = static_cast<std::uint8_t>(color >> 8),
        b = static_cast<std::uint8_t>(color >> 16);
      } else if (bits == 24 || (bits == 32 && compression == 0)) {
        const std::size_t at = static_cast<std::size_t>(x) * (bits / 8);
        b = static_cast<std::uint8_t>(row[at]), g = static_cast<std::uint8_t>(row[at + 1]),
        r = static_cast<std::uint8_t>(row[at + 2]);
        if (bits == 32) {
          a = static_cast<std::uint8_t>(row[at + 3]);
          // Records whether any alpha byte is nonzero, which decides the two passes after the
          // loop.
          any_alpha = any_alpha || a != 0;
        }
      } else {
        const std::size_t at = static_cast<std::size_t>(x) * (bits / 8);
        const std::uint32_t pixel = bits == 16 ? Read16(row, at) : Read32(row, at);
        r = MaskedChannel(pixel, masks[0]), g = MaskedChannel(pixel, masks[1]),
        b = MaskedChannel(pixel, masks[2]);
        if (masks[3] != 0) {
          a = MaskedChannel(pixel, masks[3]);
          any_alpha = any_alpha || a != 0;
        }
      }
      out[4 * x] = static_cast<char>(r);
      out[4 * x + 1] = static_cast<char>(g);
      out[4 * x + 2] = static_cast<char>(b);
      out[4 * x + 3] = static_cast<char>(a);
    }
  }
  // A 32-bit bitmap whose alpha bytes are all zero does not use them.
  if (bits == 32 && !any_alpha) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = '\xFF';
  }
  // A set mask bit makes the pixel transparent; a 32-bit image that carries real alpha keeps its
  // own.
  if (has_mask && !(bits == 32 && any_alpha)) {
    const std::size_t mask_at = pixel_offset + row_bytes * h;
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint32_t source_row = top_down ? y : h - 1 - y;
      const std::string_view row = dib.substr(mask_at + source_row * mask_row_bytes);
      for (std::uint32_t x = 0; x < w; ++x) {
        if ((static_cast<std::uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1) {
          image.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = 0;
        }
      }
    }
  }
  return image;
}

// libpng's write callback appends each chunk to the string passed as the I/O pointer.
void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

}  // namespace

Result<std::string> EncodePng(const RgbaImage& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return Status::Error("Cannot start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where setjmp then returns nonzero and the structs
  // are freed.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Status::Error("The PNG encoder failed");
  }
  png_set_write_fn(png, &out, AppendToString, nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Each row starts at y * width * 4 bytes in the RGBA buffer.
    png_write_row(png, reinterpret_cast<png_const_bytep>(
                           image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Result<std::string> BmpToPng(std::string_view bmp) {
  if (bmp.size() < 14 || bmp.substr(0, 2) != "BM") return Damaged("no BMP file header");
  // The pixel offset counts from the start of the file; minus 14 it counts from the DIB, and an
  // offset of exactly 14 becomes 0, which DecodeDib reads as right after the palette.
  const std::uint32_t pixel_offset = Read32(bmp, 10);
  if (pixel_offset < 14 || pixel_offset > bmp.size()) {
    return Damaged("pixel offset " + std::to_string(pixel_offset));
  }
  Result<RgbaImage> image = DecodeDib(bmp.substr(14), pixel_offset - 14, false);
  if (!image.ok()) return image.status();
  return EncodePng(*image);
}

Result<std::string> IcoToPng(std::string_view ico) {
  if (ico.size() < 6 || Read16(ico, 0) != 0 || Read16(ico, 2) != 1)
    return Damaged("no icon header");
  // Directory entries are 16 bytes each and follow the 6-byte header.
  const std::uint32_t count = Read16(ico, 4);
  if (count == 0 || 6 + 16 * static_cast<std::size_t>(count) > ico.size()) {
    return Damaged("icon directory of " + std::to_string(count) + " entries cut short");
  }
  std::size_t best = count;
  std::uint64_t best_score = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    const std::uint64_t w =
        static_cast<std::uint8_t>(ico[at]) == 0 ? 256 : static_cast<std::uint8_t>(ico[at]);
    const std::uint64_t h =
        static_cast<std::uint8_t>(ico[at + 1]) == 0 ? 256 : static_cast<std::uint8_t>(ico[at + 1]);
    // Area dominates the score and the bit count, capped at 255, breaks ties: 48x48 at 8 bits
    // scores 2304<<8|8 = 589832, beating 32x32 at 32 bits with 262176.
    const std::uint64_t score = (w * h) << 8 | std::min<std::uint32_t>(Read16(ico, at + 6), 255);
    const std::uint32_t size = Read32(ico, at + 8);
    const std::uint32_t offset = Read32(ico, at + 12);
    // Skips entries whose bytes lie outside the file; comparing size with the remainder avoids
    // overflowing offset + size.
    if (offset > ico.size() || size > ico.size() - offset) continue;
    // Among equal scores the first valid entry is kept.
    if (best == count || score > best_score) best = i, best_score = score;
  }
  if (best == count) return Damaged("no icon image lies inside the file");
  const std::size_t at = 6 + 16 * best;
  const std::string_view image = ico.substr(Read32(ico, at + 12), Read32(ico, at + 8));
  // The 8-byte PNG signature marks an entry that is already a PNG.
  if (image.substr(0, 8) == "\x89PNG\r\n\x1A\n") return std::string(image);
  Result<RgbaImage> decoded = DecodeDib(image, 0, true);
  if (!decoded.ok()) return decoded.status();
  return EncodePng(*decoded);
}

}  // namespace quire
