// Finding books in a folder: every regular file under it (recursively,
// symbolic links to folders not followed, each folder once) whose content is
// a book executable (as the desktop's file type decides), confirmed by
// opening its container. A hostile or damaged file costs a bounded amount of
// work and is reported, never fatal.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/LibraryDatabase.h"
#include "support/Status.h"

namespace quire {

struct ScanOutcome {
  std::vector<LibraryBook> added;  // new or refreshed books
  std::vector<LibraryBook>
      damaged;  // book executables that cannot be read (also added, with problem)
  std::vector<std::string>
      removed;  // books under the folder that are gone, removed from the library
  std::vector<std::string> unreadable;  // folders under it that could not be read
  std::size_t files_looked_at = 0;
};

// Whether `head`, a file's first bytes (kBookHeadSize of them, or the whole
// file when shorter), are a book executable's, as the desktop's file type
// decides: "MZ", then the resource name "EBOOK" (UTF-16, counted) in the
// first 4 KiB.
inline constexpr std::size_t kBookHeadSize = 4096 + 12;
bool LooksLikeBook(std::string_view head);
// The same for the file at `path`; false when it cannot be read.
bool FileLooksLikeBook(const std::string& path);

// Scans `folder` into `library`: adds the books found, refreshes changed
// ones, and removes the library's books under `folder` that are no longer
// there. `on_book` (may be empty) hears each book as it is added; `stop`
// (may be null) ends the scan early. Fails only when `folder` cannot be read.
Result<ScanOutcome> ScanFolder(LibraryDatabase& library, const std::string& folder,
                               const std::function<void(const LibraryBook&)>& on_book = {},
                               const std::atomic<bool>* stop = nullptr);

}  // namespace quire
