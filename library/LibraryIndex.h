// The library's full-text index and its search across every book.
//
// The index only prunes: an FTS5 table of trigrams (detail=none, our own
// tokenizer over the bytes the search compares) holds the text of each
// book's searchable pages (as the book's own search reduces them, from the
// pages as served), consecutive pages in chunks of about 256 KB; a query takes
// the chunks holding the phrase's trigrams, keeps the pages whose stored
// text holds the phrase, and confirms each with the book's own search on the
// page as served now, so that for every book the hits are exactly those of
// the book's own search (`quire-tool search BOOK PHRASE`). A phrase shorter
// than three letters has no trigram and is answered by scanning the books,
// as are books not indexed yet or changed on disk since (size or
// modification time).
//
// Its tables live in the library's database; LibraryIndex makes them when
// missing and forgets the pages of books no longer in the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/LibraryDatabase.h"
#include "support/Status.h"

namespace quire {

struct IndexProgress {
  std::size_t books_done = 0;
  std::size_t books_total = 0;   // books needing (re)indexing in this pass
  std::uint64_t text_bytes = 0;  // page text indexed so far in this pass
  std::string current_title;     // the book being indexed, UTF-8
};

struct LibraryHit {
  std::size_t position = 0;  // the page's line in the book's file table
  std::string page_name;     // its file-table name, UTF-8
  std::string shown;         // as the book's search shows it (SearchEntry::Shown), UTF-8
  // Text around the first match, UTF-8 plain text, white space collapsed;
  // the match is snippet.substr(match_begin, match_length).
  std::string snippet;
  std::size_t match_begin = 0;
  std::size_t match_length = 0;
};

struct LibraryBookHits {
  LibraryBook book;
  std::vector<LibraryHit> hits;  // in file-table order, as the book's search lists them
};

class LibraryIndex {
 public:
  // Uses `library`'s connection; makes the index's tables when missing.
  static Result<std::unique_ptr<LibraryIndex>> Open(LibraryDatabase& library);
  ~LibraryIndex();

  // Indexes every book that is new or changed (BookId, size, modification
  // time) and forgets removed ones. `progress` (may be empty) hears each
  // step; `stop` (may be null) pauses: the pass ends after the current
  // book, keeping what is done. A damaged book is skipped and stays listed
  // as damaged.
  Status Update(const std::function<void(const IndexProgress&)>& progress = {},
                const std::atomic<bool>* stop = nullptr);
  // Forgets everything and indexes every book again.
  Status Rebuild(const std::function<void(const IndexProgress&)>& progress = {},
                 const std::atomic<bool>* stop = nullptr);

  // Searches every book for `phrase` (UTF-8, encoded to each book's code
  // page as its search window does). Books in title order, each with its
  // hits; books without hits are left out. Books not yet indexed are
  // scanned. `stop` (may be null) ends the search early.
  Result<std::vector<LibraryBookHits>> Search(const std::string& phrase,
                                              const std::atomic<bool>* stop = nullptr);

 private:
  struct Impl;
  explicit LibraryIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quire
