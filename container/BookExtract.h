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

// Whether a file-table name (already decoded to UTF-8) can be written under a
// folder: it must be a relative "/"-separated path of non-empty components,
// none of them "." or "..", without backslashes or colons (no drive letters
// or streams). The error names the name and the reason.
Status CheckExtractName(std::string_view name);

// Writes `bytes` to `name` under the folder open as `folder_descriptor`,
// creating folders on the way. Never follows a symbolic link: an existing
// link where a folder or the file should be is refused.
Status WriteFileUnder(int folder_descriptor, std::string_view name, std::string_view bytes);

struct ExtractResult {
  std::size_t written = 0;
  std::vector<std::string> problems;  // one message per file not written
};

// Writes every file-table line's stored bytes (ReadFileBytes of its name) to
// `folder` (created if missing) under the name decoded to UTF-8. A name that
// would leave the folder, or a file that cannot be read or written, is
// reported in `problems` and the rest is still written. Fails only when the
// folder itself cannot be opened or created. Valid after ReadSettings.
Result<ExtractResult> ExtractBookFiles(BookContainer& container, const std::string& folder);

}  // namespace quire
