// Writes a file of remembered books for the start-up benchmark:
//   quire_make_state_file OUT BOOK [COUNT]
// COUNT books (default 1,000, the most the reader keeps): COUNT - 1 made-up
// ones read more recently, then BOOK, the least recent, with a text size, a
// window placement and a last page the reader does not start on, so that a
// start of BOOK reads the whole file, applies all of it and offers to
// continue.
#include <cstdlib>
#include <iostream>
#include <string>

#include "reader/ReaderCore.h"
#include "state/BookMemory.h"

int main(int argc, char** argv) {
  using namespace quire;
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: quire_make_state_file OUT BOOK [COUNT]\n";
    return 2;
  }
  const std::size_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kMaxRememberedBooks;
  if (count == 0 || count > kMaxRememberedBooks) return 2;
  Result<std::unique_ptr<ReaderCore>> core = ReaderCore::Open(argv[2]);
  if (!core.ok()) {
    std::cerr << core.status().message() << "\n";
    return 1;
  }
  BookMemory memory;
  RememberedBook book;
  book.key = {(*core)->Settings().BookId, (*core)->Container().FileBytes().size()};
  book.path = argv[2];
  book.title = "The measured book";
  book.last_page = "eapp://book/no-such-page-of-the-book.htm";
  book.last_page_title = "A page further on";
  book.text_size = 3;
  book.window = WindowPlacement{40, 30, 900, 700, false};
  memory.Remember(book);
  for (std::size_t other = 1; other < count; ++other) {
    RememberedBook made_up = book;
    made_up.key = {"made-up-" + std::to_string(other), 1000 + other};
    made_up.path = "/home/reader/books/book-" + std::to_string(other) + ".exe";
    made_up.title = "Book " + std::to_string(other);
    memory.Remember(std::move(made_up));
  }
  const Status saved = memory.Save(argv[1]);
  if (!saved.ok()) {
    std::cerr << saved.message() << "\n";
    return 1;
  }
  return 0;
}
