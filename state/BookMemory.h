// BookMemory: what the reader remembers of each book between runs (the last
// page shown, the text size, the window's place and size) and the list of
// recently read books, kept in one small file under Quire's state folder.
// Books do not ask for this; it changes nothing a book decides.
//
// A book is known by its BookId and its file's size together: two copies of
// one book share their memory, and a different book that happens to carry
// the same id does not. At most kMaxRememberedBooks are kept; the one read
// least recently goes first.
//
// The file is text, one book a line, fields separated by TAB, with "\\",
// "\t", "\n" and "\r" escaped; its first line names the format (files of
// the first format, without the scale and the sequence position, still
// load). It is replaced whole and atomically (a temporary file beside it,
// then a rename), so a reader never sees half of it.
//
// Every reader process and the start window share the file, each with a
// copy read at its start: a change is therefore written by Update, which
// reads the file as it is now, changes only the books it means to, and
// writes it back, all under an exclusive lock (flock on "<file>.lock" beside
// it, which stays). Plain POSIX: no library offers a locked read-modify-write
// of a small text file.
//
// A damaged line loses only itself: Load skips it and says which line it was;
// the next Update leaves it out. A file that cannot be read is not written
// over.
//
// Not thread-safe; the reader uses it on its user-interface thread. Several
// processes may use one file at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Status.h"

namespace quire {

inline constexpr std::size_t kMaxRememberedBooks = 1000;

struct BookKey {
  std::string book_id;  // the settings' BookId, as stored
  std::uint64_t file_size = 0;
  bool operator==(const BookKey&) const = default;
};

struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  // Device pixels per unit of the numbers above on the screen the window
  // was on, so that a run at another scale can place it alike; 0 when not
  // known (files of the first format).
  double scale = 0;
  bool operator==(const WindowPlacement&) const = default;
};

struct RememberedBook {
  BookKey key;
  std::string path;             // where the book was last opened
  std::string title;            // its title then, for the list of recent books
  std::string last_page;        // the reader's URL of the last page shown, e.g.
                                // "eapp://book/a.htm"; may be empty
  std::string last_page_title;  // that page's title, for the offer to go back
  std::optional<int> text_size;
  std::optional<WindowPlacement> window;
  // The window's place in the page sequence when last_page was shown: the
  // file-table position its Back and Next step from (-1 for the stored start
  // page). Links do not move it, so it may differ from last_page's own.
  std::optional<int> sequence_position;
  bool operator==(const RememberedBook&) const = default;
};

class BookMemory {
 public:
  // The state file: $XDG_STATE_HOME/quire/books.tsv, or
  // $HOME/.local/state/quire/books.tsv when XDG_STATE_HOME is unset or not
  // an absolute path; empty when neither can be found.
  static std::string DefaultFile();

  // Reads the file at `path`. A missing file is an empty memory. A file
  // that cannot be read gives an empty memory and IsIoError (naming the
  // file, and saying when it is a folder); damaged lines are skipped, the
  // others kept, with IsCorruption naming the file and the lines.
  struct Loaded;
  static Loaded Load(const std::string& path);

  // Changes the file at `path` by `change` as one step no other process
  // comes between: waits (a few seconds at most) for the lock, loads the
  // file as Load does, runs `change` on what it holds, and writes the result
  // as Save does. When the file cannot be read or locked, `change` does not
  // run and nothing is written.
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

  // Replaces the file at `path` with this memory whole, under the lock,
  // making its folder (mode 0700) when missing; for a file made from
  // scratch (tools, tests); the reader changes the file with Update. Fails
  // (IsIoError, naming the path and the problem) when it cannot; the file is
  // then as it was.
  Status Save(const std::string& path) const;

 private:
  // Save's write, the lock held.
  Status Write(const std::string& path) const;

  std::vector<RememberedBook> books_;  // most recent first
};

struct BookMemory::Loaded {
  BookMemory memory;
  Status problem;  // ok, or why the file or some of its lines were not used
};

struct BookMemory::Updated {
  BookMemory memory;  // as written; as found when the write failed
  Status damage;      // ok, or the lines skipped (IsCorruption); they are gone
  Status saved;       // ok, or why nothing was written (IsIoError)
};

}  // namespace quire
