// EpubExport: turns a book into an EPUB 3 file that phones, tablets and
// e-readers open. Every stored file goes into the package under its own
// name (Windows-1252 names become UTF-8; names that would leave the package,
// that the container format forbids, that take a folder's name or that are
// too long are mended); HTML and plain-text pages become XHTML content
// documents named "NAME.xhtml"; BMP and ICO pictures become PNG files,
// every reference updated; a link to a file that is not a page leads to a
// generated "NAME.xhtml" page that shows the picture, or the file as text
// (reading systems follow links to content documents only). The spine is
// the page sequence, with pages only reached by links added as non-linear
// items. A generated cover page opens the spine: the title, the holder's
// name and the book's largest icon at its own size, or the splash or header
// picture when one is at least 400 pixels high, which alone becomes the
// EPUB's cover image. The navigation document lists the bookmarks (or the
// sequence's pages) and the landmarks (cover, contents, start of the
// reading order). The package carries accessibility metadata (access
// modes, features, hazards, a summary) drawn from what the pages hold. The
// language is the one the pages declare most (else the system's, with a
// note), on the package and every generated document.
// A file whose stored record is damaged is left out, with a note.
//
// Nothing is written to the book's temporary folder. The output is written
// as it is produced to an unnamed file in OUT's folder (a named temporary
// file where the file system has none), which becomes OUT only when
// everything succeeded, so a failure, a signal or a crash leaves an
// existing OUT as it was and nothing beside it. Memory holds the entries in
// flight, not the book; an EPUB that would grow past four times the book's
// size and 64 MiB (names sharing one stored record) stops with a message.
//
// Pages are parsed, written and compressed on several threads; the calls
// themselves are synchronous and the progress callback runs on the calling
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "reader/ReaderCore.h"
#include "support/Status.h"

namespace quire {

struct EpubExportOptions {
  // Called on the calling thread now and then with the steps done so far
  // and the total; returning false cancels the export, which then fails
  // with "Export cancelled" and writes nothing.
  std::function<bool(std::size_t done, std::size_t total)> progress;
  // Called on the calling thread with what the EPUB leaves out and why (a
  // file whose stored record is damaged), one line each; when empty, the
  // notes go to standard error.
  std::function<void(const std::string& note)> note;
  // Worker threads, the calling thread included; 0 takes one per core.
  unsigned threads = 0;
  // The package's modification time (dcterms:modified, e.g.
  // "2024-01-02T03:04:05Z"); empty takes the current time.
  std::string modified;
};

// Exports the book `core` has open. The core is only read (its container,
// settings and page-variable expansion); it must not be used by another
// thread meanwhile.
Status ExportEpub(ReaderCore& core, const std::string& out_path,
                  const EpubExportOptions& options = {});

// Opens the book at `book_path` and exports it; fails with the container's
// message when the book cannot be opened.
Status ExportEpub(const std::string& book_path, const std::string& out_path,
                  const EpubExportOptions& options = {});

// The package identifier for a BookId: a name-based UUID (version 8, the
// first 16 bytes of SHA-256 of the id), so a book always gets the same one.
std::string BookUuid(std::string_view book_id);

// The EPUB media type for a file name by its extension (EPUB's names:
// "image/svg+xml", "application/javascript", "font/woff2", ...);
// "application/octet-stream" for names it does not know.
std::string_view EpubMediaType(std::string_view name);

}  // namespace quire
