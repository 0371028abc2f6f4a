// BookMemory: what the reader remembers of each book between runs (the last
// page shown, the text size, the window's place and size) and the list of
// recently read books, kept in the library database (library/
// LibraryDatabase.h) beside the books themselves. Books do not ask for
// this; it changes nothing a book decides.
//
// A book is known by its BookId and its file's size together
// (library/RememberedBook.h); at most kMaxRememberedBooks are kept, the one
// read least recently going first.
//
// Every reader process and the library window share the database, each
// with a copy read at its start: a change is therefore made by Update,
// which reads the memory as it is now, changes only the books it means to
// and writes back what changed, all in one write transaction of the
// database, so that two readers at once lose nothing. Remembering a book
// also marks it read in the library (adding it when it is not there).
//
// The reader's former state file, books.tsv under $XDG_STATE_HOME/quire/,
// is taken in once, when the default database is made; it is left as it was.
//
// Not thread-safe; the reader uses it on its user-interface thread. Several
// processes may use one database at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "library/RememberedBook.h"
#include "support/Status.h"

namespace quire {

class BookMemory {
 public:
  // The library database (LibraryDatabase::DefaultFile()); empty when no
  // folder for it can be found.
  static std::string DefaultFile();
  // The former state file: $XDG_STATE_HOME/quire/books.tsv, or
  // $HOME/.local/state/quire/books.tsv when XDG_STATE_HOME is unset or not
  // an absolute path; empty when neither can be found. Taken in when the
  // database at DefaultFile() is made.
  static std::string LegacyFile();

  // Reads the memory from the library database at `path`, making the
  // database when missing. A database that cannot be opened (damaged,
  // locked, of a newer Quire, not permitted) gives an empty memory and
  // IsIoError naming the file and the problem. When this made the default
  // database and the former state file had damaged lines, IsCorruption names
  // them (the others were taken in).
  struct Loaded;
  static Loaded Load(const std::string& path);

  // Changes the memory in the database at `path` by `change` as one step no
  // other process comes between (one write transaction, waiting a few
  // seconds at most for another process's): runs `change` on the memory as
  // it is now and writes back what changed. A damaged database is set
  // aside as "<path>.damaged" and a new one begun (`damage` says so), so
  // that one damaged file does not cost every later book its memory. When
  // the database cannot be opened otherwise (locked, of a newer Quire, not
  // permitted), `change` does not run and nothing is written.
  struct Updated;
  static Updated Update(const std::string& path, const std::function<void(BookMemory&)>& change);

  // The memory of the book `key`; nullptr when there is none.
  const RememberedBook* Find(const BookKey& key) const;
  // Remembers `book` as the one read most recently, in place of what was
  // remembered under its key; the least recent goes beyond the limit.
  void Remember(RememberedBook book);
  // Forgets the book `key` (the list of recent books offers this).
  void Forget(const BookKey& key);
  // All remembered books, most recently read first.
  const std::vector<RememberedBook>& MostRecentFirst() const { return books_; }

  // Replaces the memory in the database at `path` with this one whole,
  // making the database (and its folder, mode 0700) when missing, a
  // damaged one set aside as Update does; for
  // tools and tests; the reader changes it with Update. Fails (IsIoError,
  // naming the path and the problem) when it cannot; the database is then
  // as it was.
  Status Save(const std::string& path) const;

 private:
  std::vector<RememberedBook> books_;  // most recent first
};

struct BookMemory::Loaded {
  BookMemory memory;
  Status problem;  // ok, or why the database or some remembered books were not used
};

struct BookMemory::Updated {
  BookMemory memory;  // as written; as found when the write failed
  Status damage;      // ok, or the former file's lines skipped, or the damaged
                      // database set aside (IsCorruption)
  Status saved;       // ok, or why nothing was written (IsIoError)
};

}  // namespace quire
