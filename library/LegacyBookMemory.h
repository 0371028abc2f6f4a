// The reader's former state file, books.tsv: read once, when the library
// database is made, so that nothing the reader remembered is lost.
//
// The file is text, one book a line, most recently read first, fields
// separated by TAB, with "\\", "\t", "\n" and "\r" escaped; its first line
// names the format ("quire-book-memory 1" or "... 2": the first lacks the
// scale and the sequence position). A damaged line loses only itself.
#pragma once

#include <string>
#include <vector>

#include "library/RememberedBook.h"
#include "support/Status.h"

namespace quire {

struct LegacyBookMemory {
  // Most recent first; the first line of a key counts, and the first
  // kMaxRememberedBooks keys.
  std::vector<RememberedBook> books;
  // Ok; IsCorruption naming the file and the damaged lines (the others are
  // in `books`); IsIoError when the file cannot be read (`books` empty). A
  // missing file is ok and empty.
  Status problem;
};

LegacyBookMemory ReadLegacyBookMemory(const std::string& path);

}  // namespace quire
