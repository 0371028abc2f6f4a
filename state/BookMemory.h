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
// "\t", "\n" and "\r" escaped; its first line names the format. It is
// replaced whole and atomically (a temporary file beside it, then a rename),
// so a reader never sees half of it. A damaged or unreadable file is not
// used (Load says why) and is replaced by the next Save.
//
// Not thread-safe; the reader uses it on its user-interface thread.
#pragma once

#include <cstdint>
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
  bool operator==(const RememberedBook&) const = default;
};

class BookMemory {
 public:
  // The state file: $XDG_STATE_HOME/quire/books.tsv, or
  // $HOME/.local/state/quire/books.tsv when XDG_STATE_HOME is unset or not
  // an absolute path; empty when neither can be found.
  static std::string DefaultFile();

  // Reads the file at `path`. A missing file is an empty memory. A file
  // that cannot be read or is damaged gives an empty memory too, and the
  // failure (IsIoError or IsCorruption, naming the file and line).
  struct Loaded;
  static Loaded Load(const std::string& path);

  // The memory of the book `key`; nullptr when there is none.
  const RememberedBook* Find(const BookKey& key) const;
  // Remembers `book` as the one read most recently, in place of what was
  // remembered under its key; the least recent goes beyond the limit.
  void Remember(RememberedBook book);
  // Forgets the book `key` (the list of recent books offers this).
  void Forget(const BookKey& key);
  // All remembered books, most recently read first.
  const std::vector<RememberedBook>& MostRecentFirst() const { return books_; }

  // Writes the file at `path` atomically, making its folder (mode 0700)
  // when missing. Fails (IsIoError, naming the path) when it cannot; the
  // file is then as it was.
  Status Save(const std::string& path) const;

 private:
  std::vector<RememberedBook> books_;  // most recent first
};

struct BookMemory::Loaded {
  BookMemory memory;
  Status problem;  // ok, or why the file was not used
};

}  // namespace quire
