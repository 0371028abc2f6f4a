// MemoryStream: a growable byte buffer with one read/write position, the
// stream that page production, the protocol handler and the container's
// ReadFileBytes write into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace quire {

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string data) : data_(std::move(data)) {}

  // Writes `bytes` at the position, overwriting and growing as needed; the
  // position ends after them.
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (position_ == data_.size()) {
      data_.append(bytes);
    } else {
      if (position_ + bytes.size() > data_.size()) data_.resize(position_ + bytes.size());
      std::memcpy(data_.data() + position_, bytes.data(), bytes.size());
    }
    position_ += bytes.size();
  }

  // Reads up to `count` bytes from the position into `buffer`; returns how
  // many were read (0 at the end).
  std::size_t Read(void* buffer, std::size_t count) {
    const std::size_t available = data_.size() - std::min(position_, data_.size());
    const std::size_t taken = std::min(count, available);
    if (taken > 0) std::memcpy(buffer, data_.data() + position_, taken);
    position_ += taken;
    return taken;
  }

  // Moves the position; a position past the end is clamped to the end.
  void Seek(std::size_t position) { position_ = std::min(position, data_.size()); }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return data_.size(); }
  bool Empty() const { return data_.empty(); }

  // Truncates or zero-extends to `size`; the position is clamped.
  void SetSize(std::size_t size) {
    data_.resize(size);
    position_ = std::min(position_, size);
  }
  void Clear() { SetSize(0); }

  // Makes room for `additional` more bytes without changing the content.
  void Reserve(std::size_t additional) { data_.reserve(data_.size() + additional); }

  const std::string& Data() const { return data_; }
  // Replaces the content; the position goes to the start.
  void ReplaceData(std::string data) {
    data_ = std::move(data);
    position_ = 0;
  }
  // Hands the buffer out, leaving the stream empty.
  std::string TakeData() {
    position_ = 0;
    return std::exchange(data_, std::string());
  }

 private:
  std::string data_;
  std::size_t position_ = 0;
};

}  // namespace quire
