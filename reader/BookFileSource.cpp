#include "reader/BookFileSource.h"

#include "container/FileTableEntry.h"
#include "support/Ascii.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {

std::string_view BookFileSource::Name(std::size_t index) const {
  return FileTableName(container_.FileTableViews()[index]);
}

std::optional<std::size_t> BookFileSource::FindName(std::string_view path, std::size_t from) const {
  // Names equal ignoring ASCII case are equal in the code page's letter pairs
  // too, so every candidate is on this one chain.
  for (std::optional<std::size_t> line = container_.FindFileTableLine(path); line;
       line = container_.FindNextFileTableLine(*line)) {
    if (*line >= from && EqualsIgnoringAsciiCase(Name(*line), path)) return line;
  }
  return std::nullopt;
}

}  // namespace quire
