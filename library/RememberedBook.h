// What the reader remembers of one book between runs (the last page shown,
// the text size, the window's place and size), as the library database
// keeps it and state/BookMemory hands it to the reader.
//
// A book is known by its BookId and its file's size together: two copies of
// one book share their memory, and a different book that happens to carry
// the same id does not. At most kMaxRememberedBooks are kept; the one read
// least recently goes first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  // known.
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

}  // namespace quire
