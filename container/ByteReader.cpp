/*
 * Implements ByteReader's bounds-checked reads: each method compares the request with Remaining()
 * and returns false without moving the position when too few bytes are left. ShortRead turns such
 * a failure into a Corruption status that reports the offset and the byte counts.
 */
#include "container/ByteReader.h"

#include <cstring>
#include <string>

namespace quire {

// Seeking to exactly the end is allowed and leaves Remaining() at 0.
bool ByteReader::Seek(std::size_t position) {
  if (position > data_.size()) return false;
  position_ = position;
  return true;
}

bool ByteReader::Take(std::size_t count, std::string_view& bytes) {
  // Compared with Remaining() rather than position_ + count, so a huge count cannot wrap around.
  if (count > Remaining()) return false;
  bytes = data_.substr(position_, count);
  position_ += count;
  return true;
}

bool ByteReader::Skip(std::size_t count) {
  if (count > Remaining()) return false;
  position_ += count;
  return true;
}

bool ByteReader::ReadUint8(std::uint8_t& value) {
  if (Remaining() < 1) return false;
  value = static_cast<std::uint8_t>(data_[position_]);
  position_ += 1;
  return true;
}

bool ByteReader::ReadUint16(std::uint16_t& value) {
  if (Remaining() < 2) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data() + position_);
  // Little-endian from unsigned bytes, e.g. 34 12 reads as 0x1234.
  value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  position_ += 2;
  return true;
}

bool ByteReader::ReadUint32(std::uint32_t& value) {
  if (Remaining() < 4) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data() + position_);
  value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
          (static_cast<std::uint32_t>(bytes[2]) << 16) |
          (static_cast<std::uint32_t>(bytes[3]) << 24);
  position_ += 4;
  return true;
}

bool ByteReader::ReadInt32(std::int32_t& value) {
  std::uint32_t bits = 0;
  if (!ReadUint32(bits)) return false;
  // Reinterprets the bits, so FF FF FF FF reads as -1.
  value = static_cast<std::int32_t>(bits);
  return true;
}

std::string CountOfBytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// E.g. "Book is damaged: record "Title" at offset 120 needs 4 bytes, 2 remain", with the offset in
// the terms of offset_base_.
Status ByteReader::ShortRead(std::string_view what, std::uint64_t needed) const {
  std::string message = "Book is damaged: ";
  message.append(what);
  message += " at offset " + std::to_string(Offset()) + " needs " + CountOfBytes(needed) + ", " +
             std::to_string(Remaining()) + " remain";
  return Status::Corruption(std::move(message));
}

}  // namespace quire
