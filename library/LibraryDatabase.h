// The library: every book the user has opened or added, the folders it
// watches for books, and what the reader remembers of each book, in one
// SQLite database (WAL mode), by default $XDG_DATA_HOME/quire/library.sqlite3.
// Several processes (readers, the library window, quire-tool) use one
// database at once; SQLite's own locking keeps each change whole.
//
// The schema is versioned by PRAGMA user_version and migrated forward when
// opened. The full-text index's tables live in the same database but belong
// to LibraryIndex, which makes them itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/RememberedBook.h"
#include "support/Status.h"

struct sqlite3;

namespace quire {

// One book of the library. Text fields are UTF-8 and plain text (a book's
// own bytes decoded from its code page); they are never markup.
struct LibraryBook {
  std::int64_t id = 0;           // the row id; stable while the book is in the library
  std::string path;              // absolute path of the book file
  std::string book_id;           // the settings' BookId as stored (bytes)
  std::uint64_t file_size = 0;   // at the last look
  std::int64_t modified_ns = 0;  // the file's modification time, ns since the epoch
  std::string title;             // the book's title (its file name when it has none)
  std::string author;            // from the About texts; may be empty
  std::string about;             // the About texts, one per line
  std::int64_t added = 0;        // when added, seconds since the epoch
  std::int64_t last_read = 0;    // when last read in Quire; 0 when never
  std::string problem;           // empty, or why the book cannot be opened (damaged)
  bool operator==(const LibraryBook&) const = default;
};

class LibraryDatabase {
 public:
  // $XDG_DATA_HOME/quire/library.sqlite3, or
  // $HOME/.local/share/quire/library.sqlite3 when XDG_DATA_HOME is unset or
  // not absolute; empty when neither can be found.
  static std::string DefaultFile();

  // The reader's former state file: $XDG_STATE_HOME/quire/books.tsv, or
  // $HOME/.local/state/quire/books.tsv when XDG_STATE_HOME is unset or not
  // absolute; empty when neither can be found.
  static std::string LegacyStateFile();

  // Opens the database at `path`, making it (and its folder, mode 0700)
  // when missing and migrating an older schema. A new database takes in the
  // remembered books of `legacy_state_file` (the reader's former books.tsv;
  // LegacyStateFile() when none is given and `path` is DefaultFile()) when
  // that file exists; the old file is left as it was. Fails with a
  // message naming the file and the problem (damaged, locked, a newer
  // schema, no permission).
  static Result<std::unique_ptr<LibraryDatabase>> Open(const std::string& path,
                                                       const std::string& legacy_state_file = {});
  // Like Open, but a damaged database (IsCorruption) is first set aside as
  // "<path>.damaged" (with its journal files; an older one there goes) and
  // a new one made; `set_aside` then says so (IsCorruption, naming both
  // files), else it is ok. For the reader's own writes, which must not fail
  // for ever on a damaged file; a locked, newer or unreadable one is left.
  static Result<std::unique_ptr<LibraryDatabase>> OpenSettingAsideDamaged(const std::string& path,
                                                                          Status& set_aside);
  ~LibraryDatabase();
  LibraryDatabase(const LibraryDatabase&) = delete;
  LibraryDatabase& operator=(const LibraryDatabase&) = delete;

  const std::string& Path() const;
  // What taking in `legacy_state_file` found amiss when this Open made the
  // database: IsCorruption naming the file's damaged lines (the others were
  // taken in), or IsIoError when it could not be read; ok otherwise.
  const Status& LegacyProblem() const;
  // The connection, for LibraryIndex; used on one thread at a time.
  sqlite3* Handle() const;

  // Every book, by title (caseless). Icons are not read here (BookIcon).
  Result<std::vector<LibraryBook>> Books() const;
  Result<std::optional<LibraryBook>> FindBook(std::int64_t id) const;
  Result<std::optional<LibraryBook>> FindBookByPath(const std::string& path) const;
  // The book's icon as PNG bytes (at most 256 pixels a side), as stored when
  // the book was added; empty when it has none.
  Result<std::string> BookIcon(std::int64_t id) const;

  // Adds the book file at `path` (made absolute), or refreshes the library's
  // record of it when its size or modification time changed. A file that is
  // a book executable but cannot be read is added with `problem` set; a file
  // that is no book is refused (IsInvalidArgument, naming it); a file that
  // cannot be read at all (missing, not permitted) fails with IsNotFound,
  // naming it. Any other failure is the database's.
  Result<LibraryBook> AddBook(const std::string& path);
  // Removes the book from the library (the file is not touched).
  Status RemoveBook(std::int64_t id);
  // Marks the book at `path` read now (adds it when missing).
  Status MarkRead(const std::string& path);

  // What the reader remembers of each book, most recently read first (at
  // most kMaxRememberedBooks, one per key).
  Result<std::vector<RememberedBook>> RememberedBooks() const;
  // Changes the remembered books as one write transaction (BEGIN
  // IMMEDIATE, waiting a few seconds at most for another process's): reads
  // them as they are now, runs `change` on them, and writes back only what
  // changed, so that two processes updating at once lose nothing. Each book
  // written is marked read in the library (MarkRead) when its file is a
  // book. When the database cannot be read or locked, `change` does not run
  // and nothing is written. Duplicate keys and books past the limit are
  // dropped, the first kept.
  Status UpdateRemembered(const std::function<void(std::vector<RememberedBook>&)>& change);

  // Folders scanned for books, and watched for books added or removed.
  Result<std::vector<std::string>> WatchedFolders() const;
  Status AddWatchedFolder(const std::string& path);
  Status RemoveWatchedFolder(const std::string& path);

 private:
  struct Impl;
  explicit LibraryDatabase(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quire
