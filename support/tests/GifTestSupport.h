// Helpers for the GIF tests: fixture loading and a block-by-block GIF writer
// whose LZW streams are spelled out code by code.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quire::testing {

inline std::string ReadFixture(const std::string& name) {
  std::ifstream file(std::string(QUIRE_TEST_DATA_DIR) + "/support/gif/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Codes and their widths in bits, packed least significant bit first.
using Codes = std::vector<std::pair<int, int>>;

inline std::string PackCodes(const Codes& codes) {
  std::string out;
  std::uint64_t buffer = 0;
  int bits = 0;
  for (const auto& [code, width] : codes) {
    buffer |= static_cast<std::uint64_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<char>(buffer & 0xFF));
      buffer >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<char>(buffer & 0xFF));
  return out;
}

// Every pixel as a literal code, with the widths a decoder expects (it adds
// a table entry for each code after the first one following a clear).
// `clear_when_full` false leaves a full 12-bit table uncleared.
inline Codes LiteralCodes(const std::vector<int>& pixels, int minimum, bool clear_when_full = true,
                          bool end_code = true) {
  const int clear = 1 << minimum;
  Codes codes{{clear, minimum + 1}};
  int size = minimum + 1;
  int next = clear + 2;
  bool fresh = true;
  bool full = false;
  for (int pixel : pixels) {
    codes.push_back({pixel, size});
    if (fresh) {
      fresh = false;
      continue;
    }
    if (full) continue;
    if (++next == (1 << size)) {
      if (size < 12) {
        ++size;
      } else if (clear_when_full) {
        codes.push_back({clear, size});
        size = minimum + 1;
        next = clear + 2;
        fresh = true;
      } else {
        full = true;
      }
    }
  }
  if (end_code) codes.push_back({clear + 1, size});
  return codes;
}

inline std::string SubBlocks(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string chunk = data.substr(at, 255);
    out.push_back(static_cast<char>(chunk.size()));
    out += chunk;
  }
  out.push_back('\0');
  return out;
}

inline std::string U16(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// A GIF file, block by block.
class GifBuilder {
 public:
  // Signature, logical screen and a global table of 2^bits grey entries
  // (none when bits is 0).
  explicit GifBuilder(int width = 4, int height = 4, int global_bits = 2,
                      std::string signature = "GIF89a") {
    bytes_ = signature + U16(width) + U16(height);
    bytes_.push_back(static_cast<char>(global_bits > 0 ? 0x80 | (global_bits - 1) : 0));
    bytes_ += std::string("\0\0", 2);
    if (global_bits > 0) bytes_ += Table(global_bits);
  }

  static std::string Table(int bits) {
    std::string table;
    for (int i = 0; i < (1 << bits); ++i) table += std::string(3, static_cast<char>(i * 10));
    return table;
  }

  GifBuilder& GraphicControl(int delay_time) {
    bytes_ += std::string("!\xF9\x04\x00", 4) + U16(delay_time) + std::string("\0\0", 2);
    return *this;
  }
  GifBuilder& Comment(const std::string& text) {
    bytes_ += "!\xFE" + SubBlocks(text);
    return *this;
  }
  GifBuilder& PlainText(int foreground, int background, const std::string& text) {
    bytes_ += std::string("!\x01\x0C", 3) + U16(1) + U16(2) + U16(30) + U16(8);
    bytes_ += {8, 8, static_cast<char>(foreground), static_cast<char>(background)};
    bytes_ += SubBlocks(text);
    return *this;
  }
  // An image descriptor (flags 0x40 = interlaced; local_bits > 0 adds a
  // local table), the minimum code size and the raster's sub-blocks.
  GifBuilder& Image(int width, int height, int minimum, const std::string& lzw, int flags = 0,
                    int local_bits = 0) {
    bytes_ += "," + U16(0) + U16(0) + U16(width) + U16(height);
    bytes_.push_back(static_cast<char>(flags | (local_bits > 0 ? 0x80 | (local_bits - 1) : 0)));
    if (local_bits > 0) bytes_ += Table(local_bits);
    bytes_.push_back(static_cast<char>(minimum));
    bytes_ += SubBlocks(lzw);
    return *this;
  }
  GifBuilder& Pixels(int width, int height, const std::vector<int>& pixels, int flags = 0) {
    return Image(width, height, 2, PackCodes(LiteralCodes(pixels, 2)), flags);
  }
  GifBuilder& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  std::string Trailer() const { return bytes_ + ";"; }
  const std::string& Unfinished() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace quire::testing
