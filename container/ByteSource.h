// ByteSource: the bytes of a book file, read-only, for as long as the source
// lives. The container reads through this seam, so tests and fuzzers can hand
// it bytes held in memory instead of a mapped file.
//
// Thread-safe: every call may overlap with any other.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/Status.h"

namespace quire {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // All bytes of the source; valid until the source is destroyed.
  virtual std::string_view Bytes() const = 0;
  // Copies pieces of the source, each `out.size()` bytes at `offset`, and
  // sets each piece's `failure`: kNotThere when it does not lie inside the
  // source, kIoError when the file cannot be read. A mapped file reads them
  // from the file itself, without touching the mapping: a walk that needs a
  // few bytes at each of thousands of places (every stored file's length)
  // would otherwise fault in, and keep resident, the pages around every one
  // of them (a gigabyte for a large book). It asks the kernel for many
  // pieces at once through io_uring (liburing), and piece by piece with
  // pread where the kernel refuses io_uring (a sandbox, an old kernel).
  enum class CopyFailure { kNone, kNotThere, kIoError };
  struct CopyPiece {
    std::uint64_t offset = 0;
    std::span<char> out;
    CopyFailure failure = CopyFailure::kNone;
  };
  virtual void CopyPieces(std::span<CopyPiece> pieces) const;
};

// Maps the regular file at `path` read-only (nothing is copied; pages are read
// on first touch). Fails with a message naming the path for a missing,
// unreadable or non-regular file. An empty file gives an empty source.
Result<std::unique_ptr<ByteSource>> MapFile(const std::string& path);

// Bytes held in memory.
std::unique_ptr<ByteSource> MemoryBytes(std::string bytes);

}  // namespace quire
