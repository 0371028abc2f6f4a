// Writing a book's stored files out to a folder, safely: a stored name is
// untrusted and may try to leave the folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookContainer.h"
#include "support/Status.h"

namespace quire {

struct ExtractResult {
  std::size_t written = 0;
  std::vector<std::string> problems;  // one message per file not written
};

// Writes every file-table line's stored bytes (ReadFileBytes of its name) to
// `folder` (created if missing) under the name decoded to UTF-8, through
// WriteFileUnder with NameRule::kStrict. A name that would leave the folder, or a file that cannot
// be read or written, is reported in `problems` and the rest is still written. Fails only when the
// folder itself cannot be opened or created. Valid after ReadSettings.
Result<ExtractResult> ExtractBookFiles(BookContainer& container, const std::string& folder);

}  // namespace quire
