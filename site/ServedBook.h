// ServedBook: a book's files as the reader serves them to the browser, for
// the code that reads every file of a book (the full-text search) without
// depending on the reader. The reader core is the implementation; tests and
// benchmarks supply their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/MemoryStream.h"

namespace quire {

class ServedBook {
 public:
  virtual ~ServedBook() = default;
  // The file table's name=value lines, in stored order.
  virtual const std::vector<std::string>& FileTable() const = 0;
  // The position of the first file-table line with this name, letter case
  // ignored as the book's code page pairs letters.
  virtual std::optional<std::size_t> FindFileTableLine(std::string_view name) const = 0;
  // The bytes of the file `name` exactly as the browser receives them. The
  // view stays valid until `scratch` changes or the next call; it may point
  // into `scratch` (emptied first) or into bytes the source holds. May throw
  // (a movie that cannot be written).
  virtual std::string_view ServedBytes(const std::string& name, MemoryStream& scratch) = 0;
};

}  // namespace quire
