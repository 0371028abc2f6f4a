// ByteSource: the bytes of a book file, read-only, for as long as the source
// lives. The container reads through this seam, so tests and fuzzers can hand
// it bytes held in memory instead of a mapped file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/Status.h"

namespace quire {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // All bytes of the source; valid until the source is destroyed.
  virtual std::string_view Bytes() const = 0;
};

// Maps the regular file at `path` read-only (nothing is copied; pages are read
// on first touch). Fails with a message naming the path for a missing,
// unreadable or non-regular file. An empty file gives an empty source.
Result<std::unique_ptr<ByteSource>> MapFile(const std::string& path);

// Bytes held in memory.
std::unique_ptr<ByteSource> MemoryBytes(std::string bytes);

}  // namespace quire
