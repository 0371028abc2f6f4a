#include "browser/tests/SwfWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace quire::testing {
namespace {

constexpr int kTwipsPerPixel = 20;

void PutU16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// Bit fields, most significant bit first, padded to a byte at the end.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int bit = bits - 1; bit >= 0; --bit) {
      current_ = static_cast<std::uint8_t>((current_ << 1) | ((value >> bit) & 1));
      if (++used_ == 8) Flush();
    }
  }
  void PutSigned(int value, int bits) { Put(static_cast<std::uint32_t>(value), bits); }
  std::string Take() {
    if (used_ > 0) {
      current_ = static_cast<std::uint8_t>(current_ << (8 - used_));
      Flush();
    }
    return std::move(bytes_);
  }

 private:
  void Flush() {
    bytes_ += static_cast<char>(current_);
    current_ = 0;
    used_ = 0;
  }
  std::string bytes_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// Bits a signed field needs for every one of `values`.
int SignedBits(std::initializer_list<int> values) {
  int bits = 1;
  for (int value : values) {
    int needed = 1;
    while (value < -(1 << (needed - 1)) || value >= (1 << (needed - 1))) ++needed;
    bits = std::max(bits, needed);
  }
  return bits;
}

std::string Rect(int x_min, int x_max, int y_min, int y_max) {
  const int bits = SignedBits({x_min, x_max, y_min, y_max});
  BitWriter writer;
  writer.Put(static_cast<std::uint32_t>(bits), 5);
  for (int value : {x_min, x_max, y_min, y_max}) writer.PutSigned(value, bits);
  return writer.Take();
}

std::string Rgb(SwfColor color) {
  return std::string{static_cast<char>(color.red), static_cast<char>(color.green),
                     static_cast<char>(color.blue)};
}

}  // namespace

SwfWriter::SwfWriter(int width, int height, int version)
    : width_(width), height_(height), version_(version) {}

void SwfWriter::Tag(int code, const std::string& body) {
  if (body.size() < 63) {
    PutU16(tags_, static_cast<unsigned>(code << 6) | static_cast<unsigned>(body.size()));
  } else {
    PutU16(tags_, static_cast<unsigned>(code << 6) | 0x3F);
    PutU32(tags_, static_cast<std::uint32_t>(body.size()));
  }
  tags_ += body;
}

void SwfWriter::SetBackground(SwfColor color) {
  Tag(9, Rgb(color));
}

void SwfWriter::AddRectangle(int left, int top, int width, int height, SwfColor color) {
  const int id = next_id_++;
  const int x = left * kTwipsPerPixel;
  const int y = top * kTwipsPerPixel;
  const int w = width * kTwipsPerPixel;
  const int h = height * kTwipsPerPixel;
  // DefineShape: one solid fill style, no line style, and the outline as a
  // move to the corner and four straight edges.
  std::string shape;
  PutU16(shape, static_cast<unsigned>(id));
  shape += Rect(x, x + w, y, y + h);
  shape += '\x01';  // fill styles
  shape += '\x00';  // solid
  shape += Rgb(color);
  shape += '\x00';  // line styles
  BitWriter records;
  records.Put(1, 4);  // fill style index bits
  records.Put(0, 4);  // line style index bits
  // Style change: a new fill style 1 and a move.
  const int move_bits = SignedBits({x, y});
  records.Put(0, 1);
  records.Put(0b00101, 5);  // new styles 0, line 0, fill 1 yes, fill 0 no, move yes
  records.Put(static_cast<std::uint32_t>(move_bits), 5);
  records.PutSigned(x, move_bits);
  records.PutSigned(y, move_bits);
  records.Put(1, 1);  // fill style 1
  // Straight edges: right, down, left, up, each vertical or horizontal.
  const struct {
    bool vertical;
    int delta;
  } edges[] = {{false, w}, {true, h}, {false, -w}, {true, -h}};
  for (const auto& edge : edges) {
    const int bits = std::max(SignedBits({edge.delta}), 2);
    records.Put(1, 1);  // edge
    records.Put(1, 1);  // straight
    records.Put(static_cast<std::uint32_t>(bits - 2), 4);
    records.Put(0, 1);  // not a general line
    records.Put(edge.vertical ? 1 : 0, 1);
    records.PutSigned(edge.delta, bits);
  }
  records.Put(0, 6);  // end of shape
  shape += records.Take();
  Tag(2, shape);

  // PlaceObject2 with a character and an identity matrix.
  std::string place;
  place += '\x06';  // has matrix, has character
  PutU16(place, static_cast<unsigned>(next_depth_++));
  PutU16(place, static_cast<unsigned>(id));
  place += '\x00';  // no scale, no rotation, translate bits 0
  Tag(26, place);
}

void SwfWriter::GetUrl(const std::string& url, const std::string& target) {
  std::string body = url + '\0' + target + '\0';
  actions_ += '\x83';
  PutU16(actions_, static_cast<unsigned>(body.size()));
  actions_ += body;
}

void SwfWriter::CallExternal(const std::string& function, const std::string& argument) {
  // Push writes its values in order, strings as type 0 and integers as
  // type 7 (32 bits); the last pushed is on top.
  const auto push = [this](const std::string& values) {
    actions_ += '\x96';
    PutU16(actions_, static_cast<unsigned>(values.size()));
    actions_ += values;
  };
  const auto text = [](const std::string& value) { return std::string(1, '\0') + value + '\0'; };
  std::string count(1, '\x07');
  PutU32(count, 2);
  // The arguments last to first, their count, then the object: the global
  // flash.external.ExternalInterface, reached by GetVariable and GetMember.
  push(text(argument) + text(function) + count + text("flash"));
  actions_ += '\x1C';  // GetVariable
  push(text("external"));
  actions_ += '\x4E';  // GetMember
  push(text("ExternalInterface"));
  actions_ += '\x4E';  // GetMember
  push(text("call"));
  actions_ += '\x52';  // CallMethod
  actions_ += '\x17';  // Pop
}

void SwfWriter::Stop() {
  actions_ += '\x07';
}

void SwfWriter::FlushActions() {
  if (actions_.empty()) return;
  Tag(12, actions_ + '\0');
  actions_.clear();
}

void SwfWriter::ShowFrame() {
  FlushActions();
  Tag(1, {});
  ++frames_;
}

std::string SwfWriter::Bytes(SwfCompression compression) const {
  std::string body = Rect(0, width_ * kTwipsPerPixel, 0, height_ * kTwipsPerPixel);
  PutU16(body, 12 << 8);  // 12 frames a second, 8.8 fixed point
  PutU16(body, static_cast<unsigned>(frames_));
  body += tags_;
  PutU16(body, 0);  // End
  std::string movie = compression == SwfCompression::kZlib ? "CWS" : "FWS";
  movie += static_cast<char>(version_);
  PutU32(movie, static_cast<std::uint32_t>(8 + body.size()));
  if (compression == SwfCompression::kNone) return movie + body;
  uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
  std::string packed(packed_size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
               reinterpret_cast<const Bytef*>(body.data()),
               static_cast<uLong>(body.size())) != Z_OK) {
    throw std::runtime_error("zlib could not compress the movie");
  }
  packed.resize(packed_size);
  return movie + packed;
}

}  // namespace quire::testing
