// What the library-scan fuzz target runs, shared with the test that replays
// its corpus (tests/data/fuzz/library-scan/). An input is the bytes of one
// file in a watched folder: written to a folder of the caller's, added to
// the library as the scan adds it, then the folder scanned. Promises:
// - a file that looks like a book (LooksLikeBook) is always added, damaged
//   when it cannot be read; any other file is refused or read as a book;
// - what the library keeps of it is bounded (title, author, About texts),
//   UTF-8, plain text (no control characters but the About texts' line
//   breaks), and read back as it was written;
// - its icon is empty or a PNG of at most 256 pixels a side;
// - the scan finds it when it looks like a book, and removing what was
//   found leaves the library empty.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "library/LibraryDatabase.h"
#include "library/LibraryScan.h"
#include "picture/Picture.h"

namespace quire::fuzz {

inline std::string CheckLibraryText(const std::string& text, std::size_t limit, bool lines) {
  if (text.size() > limit) return "a text past its limit";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      if (!(lines && byte == '\n')) return "a control character in a text";
    }
    const std::size_t length = byte < 0x80                   ? 1
                               : byte >= 0xC2 && byte < 0xE0 ? 2
                               : byte >= 0xE0 && byte < 0xF0 ? 3
                               : byte >= 0xF0 && byte < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > text.size()) return "a text that is no UTF-8";
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return "a text that is no UTF-8";
    }
    i += length;
  }
  return "";
}

// `folder` holds nothing else; `library` is empty and stays so.
inline std::string CheckLibraryScan(std::string_view input, const std::string& folder,
                                    LibraryDatabase& library) {
  const std::string path = folder + "/book.exe";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(input.data(), static_cast<std::streamsize>(input.size()));
  auto added = library.AddBook(path);
  if (!added.ok()) {
    if (LooksLikeBook(input))
      return "a file that looks like a book refused: " + added.status().message();
    if (!added.status().IsInvalidArgument())
      return "refused for another reason: " + added.status().message();
    if (added.status().message().find(path) == std::string::npos)
      return "a refusal not naming the file";
  } else {
    const LibraryBook& book = *added;
    if (book.path != path) return "the book under another path";
    if (book.file_size != input.size()) return "the wrong size";
    if (book.title.empty()) return "no title";
    for (const std::string& problem :
         {CheckLibraryText(book.title, 1024, false), CheckLibraryText(book.author, 1024, false),
          CheckLibraryText(book.about, 16 * 1024, true)}) {
      if (!problem.empty()) return problem;
    }
    auto stored = library.FindBook(book.id);
    if (!stored.ok() || !*stored || **stored != book) return "the book read back differs";
    auto icon = library.BookIcon(book.id);
    if (!icon.ok()) return "the icon cannot be read back";
    if (!icon->empty()) {
      auto image = picture::DecodePng(*icon);
      if (!image.ok() || image->width > 256 || image->height > 256)
        return "an icon that is no small PNG";
    }
    if (!library.RemoveBook(book.id).ok()) return "the book cannot be removed";
  }

  auto scanned = ScanFolder(library, folder);
  if (!scanned.ok()) return "the scan failed: " + scanned.status().message();
  const std::size_t found = scanned->added.size() + scanned->damaged.size();
  // The scan opens only what looks like a book (which adding never refuses).
  if (found != (LooksLikeBook(input) ? 1u : 0u)) return "the scan found otherwise than adding";
  if (scanned->files_looked_at != 1) return "the scan looked at other than one file";
  for (const auto* books : {&scanned->added, &scanned->damaged}) {
    for (const LibraryBook& book : *books) {
      if (book.problem.empty() != (books == &scanned->added)) return "a book in the wrong list";
      if (!library.RemoveBook(book.id).ok()) return "the book cannot be removed";
    }
  }
  auto left = library.Books();
  if (!left.ok() || !left->empty()) return "books left in the library";
  return "";
}

}  // namespace quire::fuzz
