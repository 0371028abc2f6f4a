/*
 * Turns icon images into RGBA pixels, shrinks them and writes them out as PNG. An icon image is
 * either a PNG, read with libpng's simplified API, or a headerless bitmap: an info header of 40
 * bytes or more, a palette for up to 8 bits a pixel, bottom-up colour rows and a 1-bit
 * transparency mask, with one height field counting both. Decoding rejects sizes outside 1 to
 * kMaxIconExtent and reports each problem as a Corruption status. ScaleToFit only ever shrinks,
 * averaging source areas with alpha-weighted colour.
 */
#include "thumbnail/IconImage.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "container/ByteReader.h"

namespace quire::thumbnail {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// The smallest bitmap header that is read; a larger one is allowed, and the bytes after the first
// 40 are skipped.
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kCompressionRgb = 0;

Status Damaged(const std::string& text) {
  return Status::Corruption("Icon is damaged: " + text);
}

// One row of a bitmap or mask: the bits of `width` pixels, padded to a
// multiple of four bytes.
std::size_t RowBytes(std::uint32_t width, std::uint32_t bits) {
  // For example, 5 pixels at 1 bit give (5 + 31) / 32 * 4 = 4 bytes, and 10 pixels at 24 bits give
  // 271 / 32 * 4 = 32 bytes.
  return ((std::size_t{width} * bits + 31) / 32) * 4;
}

Result<RgbaImage> DecodeBitmap(std::string_view bytes) {
  ByteReader reader(bytes);
  std::uint32_t header_size = 0, compression = 0, colours_used = 0;
  std::int32_t width = 0, double_height = 0;
  std::uint16_t planes = 0, bits = 0;
  // Reads the fields in header order; the 12 skipped bytes are three fields this decoder does not
  // use. A short read of any field fails the whole header.
  if (!reader.ReadUint32(header_size) || !reader.ReadInt32(width) ||
      !reader.ReadInt32(double_height) || !reader.ReadUint16(planes) || !reader.ReadUint16(bits) ||
      !reader.ReadUint32(compression) || !reader.Skip(12) || !reader.ReadUint32(colours_used)) {
    return Damaged("bitmap header needs 40 bytes, " + CountOfBytes(bytes.size()) + " given");
  }
  // The declared header size must also fit in the data, because the palette is read from that
  // offset.
  if (header_size < kBitmapInfoHeaderSize || header_size > bytes.size()) {
    return Damaged("bitmap header size " + std::to_string(header_size) + " is not between 40 and " +
                   std::to_string(bytes.size()));
  }
  // The height field covers the colour image and the mask stacked, so a 32 x 64 header is a 32 x
  // 32 icon. A negative height fails the check below.
  const int height = double_height / 2;
  if (width <= 0 || height <= 0 || width > kMaxIconExtent || height > kMaxIconExtent) {
    return Damaged("bitmap of " + std::to_string(width) + " x " + std::to_string(double_height) +
                   " pixels (half the height is the mask) is not between 1 and " +
                   std::to_string(kMaxIconExtent) + " a side");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return Damaged("bitmap with " + std::to_string(bits) + " bits a pixel");
  }
  if (compression != kCompressionRgb) {
    return Damaged("bitmap compression " + std::to_string(compression) +
                   " (only 0, none, is read)");
  }
  std::uint32_t palette_size = 0;
  if (bits <= 8) {
    // No colour count means the full palette for the depth; otherwise the count is capped at it.
    // At 4 bits a count of 0 gives 16 entries (64 bytes), and a count of 20 still gives 16.
    palette_size = colours_used == 0 ? 1u << bits : std::min(colours_used, 1u << bits);
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  const std::size_t colour_row = RowBytes(w, bits);
  const std::size_t mask_row = RowBytes(w, 1);
  std::string_view palette, colours, mask;
  reader.Seek(header_size);
  if (!reader.Take(std::size_t{palette_size} * 4, palette)) {
    return reader.ShortRead("icon bitmap palette", std::size_t{palette_size} * 4);
  }
  if (!reader.Take(colour_row * h, colours)) {
    return reader.ShortRead("icon bitmap colours", colour_row * h);
  }
  // A 32-bit image carries its own alpha; the mask may then be left out.
  if (!reader.Take(mask_row * h, mask) && bits != 32) {
    return reader.ShortRead("icon bitmap mask", mask_row * h);
  }

  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{w} * h * 4);
  const auto byte_at = [](std::string_view data, std::size_t at) {
    return static_cast<std::uint8_t>(data[at]);
  };
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows are stored from the bottom up.
    const std::size_t row = std::size_t{h - 1 - y} * colour_row;
    std::uint8_t* out = &image.pixels[std::size_t{y} * w * 4];
    for (std::uint32_t x = 0; x < w; ++x, out += 4) {
      std::uint8_t r = 0, g = 0, b = 0, a = 255;
      if (bits <= 8) {
        // Sub-byte pixels are packed from the high bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 1 bit, x = 3 shifts by 4.
        const std::size_t bit = std::size_t{x} * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        const unsigned index = (byte_at(colours, row + bit / 8) >> shift) & ((1u << bits) - 1);
        // An index past the palette leaves the pixel opaque black.
        if (index < palette_size) {
          // Palette entries are four bytes: blue, green, red and one unused.
          b = byte_at(palette, index * 4);
          g = byte_at(palette, index * 4 + 1);
          r = byte_at(palette, index * 4 + 2);
        }
      } else if (bits == 16) {
        // 16-bit pixels are little-endian, and the top bit is ignored.
        const unsigned value =
            byte_at(colours, row + x * 2) | (unsigned{byte_at(colours, row + x * 2 + 1)} << 8);
        // Five bits each of red, green and blue, widened to eight.
        const auto widen = [](unsigned five) { return static_cast<std::uint8_t>(five * 255 / 31); };
        // 31 widens to 255 and 16 to 131, the division truncating.
        r = widen((value >> 10) & 31);
        g = widen((value >> 5) & 31);
        b = widen(value & 31);
      } else {
        // 24- and 32-bit pixels store blue, green, red, then alpha for 32 bits.
        const std::size_t at = row + std::size_t{x} * (bits / 8);
        b = byte_at(colours, at);
        g = byte_at(colours, at + 1);
        r = byte_at(colours, at + 2);
        if (bits == 32) {
          a = byte_at(colours, at + 3);
          // A 32-bit image whose alpha bytes are all zero is taken as having no alpha, and its
          // mask then decides transparency.
          any_alpha = any_alpha || a != 0;
        }
      }
      out[0] = r;
      out[1] = g;
      out[2] = b;
      out[3] = a;
    }
  }
  if (bits == 32 && any_alpha) return image;
  // The mask, like the colours, is stored bottom up, and a 1 bit makes the pixel transparent. For
  // a 32-bit image without alpha this overwrites its zero alphas.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{h - 1 - y} * mask_row;
    for (std::uint32_t x = 0; x < w; ++x) {
      // With no mask bytes every pixel stays opaque.
      const bool transparent =
          !mask.empty() && ((byte_at(mask, row + x / 8) >> (7 - x % 8)) & 1) != 0;
      image.pixels[(std::size_t{y} * w + x) * 4 + 3] = transparent ? 0 : 255;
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
// For example, 4 source pixels to 3 gives scale 4/3: output 0 takes source 0 at 0.75 and source 1
// at 0.25, and output 1 takes sources 1 and 2 at 0.5 each. Dividing by the scale makes each
// output's weights sum to 1, and `s < from` stops rounding from reaching past the last source.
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

Result<RgbaImage> DecodePng(std::string_view bytes) {
  // The simplified API needs the struct zeroed, with only the version set, before reading.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return Damaged(std::string("PNG image: ") + png.message);
  }
  // The size is checked before any pixel buffer is allocated, and the state from the first read
  // call is freed on this path.
  if (png.width == 0 || png.height == 0 || png.width > kMaxIconExtent ||
      png.height > kMaxIconExtent) {
    png_image_free(&png);
    return Damaged("PNG image of " + std::to_string(png.width) + " x " +
                   std::to_string(png.height) + " pixels is not between 1 and " +
                   std::to_string(kMaxIconExtent) + " a side");
  }
  // Asks libpng to convert whatever the file holds to 8-bit RGBA; PNG_IMAGE_SIZE then sizes the
  // buffer for that format.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows; no background colour or colour map is given.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    return Damaged("PNG image: " + message);
  }
  return image;
}

Result<RgbaImage> DecodeIconImage(std::string_view bytes) {
  // Only a leading PNG signature selects PNG. Anything else is read as a bitmap, which fails with
  // its own messages if it is not one.
  if (bytes.starts_with(kPngSignature)) return DecodePng(bytes);
  return DecodeBitmap(bytes);
}

RgbaImage ScaleToFit(const RgbaImage& image, int size) {
  // Images already within `size`, and any size of 0 or less, come back unchanged; nothing is
  // enlarged.
  if (size <= 0 || (image.width <= size && image.height <= size)) return image;
  // For example, 256 x 128 at size 48 gives factor 0.1875 and a 48 x 24 result. A 256 x 1 image
  // would round to 0 rows, and the clamp keeps 1.
  const double factor = static_cast<double>(size) / std::max(image.width, image.height);
  RgbaImage out;
  out.width = std::clamp(static_cast<int>(std::lround(image.width * factor)), 1, size);
  out.height = std::clamp(static_cast<int>(std::lround(image.height * factor)), 1, size);
  const auto columns = AreaTaps(image.width, out.width);
  const auto rows = AreaTaps(image.height, out.height);

  // Colour is averaged premultiplied by alpha, so that transparent pixels
  // lend no colour to their neighbours. First along rows, then columns.
  const std::size_t in_width = static_cast<std::size_t>(image.width);
  // The first pass narrows each row to the output width over the full source height. It works in
  // doubles so the second pass adds no rounding.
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
  // The second pass combines rows of that buffer into output rows.
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : rows[static_cast<std::size_t>(y)]) {
        const double* p = &across[(static_cast<std::size_t>(tap.source) * out.width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * tap.weight;
      }
      std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
      const auto channel = [](double value) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      };
      o[3] = channel(sum[3]);
      // Dividing by the summed alpha undoes the premultiplication; a fully transparent output
      // pixel gets black.
      for (int c = 0; c < 3; ++c) o[c] = sum[3] > 0 ? channel(sum[c] / sum[3]) : 0;
    }
  }
  return out;
}

Result<std::string> EncodePng(const RgbaImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call only measures the encoded size so the buffer can be allocated. Failures here
  // are reported as Status::Error, not as a damaged icon.
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr)) {
    return Status::Error(std::string("cannot encode PNG: ") + png.message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return Status::Error(std::string("cannot encode PNG: ") + png.message);
  }
  // The write call sets `size` to the bytes actually used, and the string is trimmed to that.
  bytes.resize(size);
  return bytes;
}

}  // namespace quire::thumbnail
