// ByteReader: a bounded, forward reader over bytes that someone else owns.
// Every read checks the remaining length first and fails without moving, so
// a lying length or offset from a book can never read past the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/Status.h"

namespace quire {

class ByteReader {
 public:
  // Reads `data`, which must outlive the reader. `offset_base` is added to
  // positions in error messages, so that a reader over part of a file can
  // report offsets in the file's terms.
  explicit ByteReader(std::string_view data, std::uint64_t offset_base = 0)
      : data_(data), offset_base_(offset_base) {}

  std::size_t Position() const { return position_; }
  std::size_t Size() const { return data_.size(); }
  std::size_t Remaining() const { return data_.size() - position_; }
  // The offset of the position as messages report it.
  std::uint64_t Offset() const { return offset_base_ + position_; }

  // Moves to `position`; false (and no move) when it lies past the end.
  bool Seek(std::size_t position);
  // The next `count` bytes, as a view into the data; false (and no move) when
  // fewer remain.
  bool Take(std::size_t count, std::string_view& bytes);
  bool Skip(std::size_t count);
  // Little-endian integers; false (and no move) when too few bytes remain.
  bool ReadUint8(std::uint8_t& value);
  bool ReadUint16(std::uint16_t& value);
  bool ReadUint32(std::uint32_t& value);
  bool ReadInt32(std::int32_t& value);

  // The error for a read of `needed` bytes at the position that failed:
  // "Book is damaged: <what> at offset <offset> needs <needed> bytes,
  // <remaining> remain". `what` names the structure, e.g. `record "Title"`.
  Status ShortRead(std::string_view what, std::uint64_t needed) const;

 private:
  std::string_view data_;
  std::size_t position_ = 0;
  std::uint64_t offset_base_ = 0;
};

// "1 byte" / "5 bytes".
std::string CountOfBytes(std::uint64_t count);

}  // namespace quire
