// ReaderCore: the book a reader process has open. It opens a book, stands
// its files up in a virtual site, serves and produces pages, writes movies to
// the book's temporary folder and chooses the home page. The windows, the
// search and quire-tool all share it; each reader window walks the book with
// a ReaderNavigation of its own (reader/ReaderNavigation.h).
//
// Single-threaded: every call happens on one thread (the user-interface
// thread in the reader), and page productions never overlap. The one
// exception is the indexing of the file names (IndexFileNamesAhead), which
// runs on a thread of its own and touches nothing but the container's index.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "container/BookContainer.h"
#include "container/BookSettings.h"
#include "container/ByteSource.h"
#include "navigation/ReaderCommands.h"
#include "site/ServedBook.h"
#include "site/VirtualSite.h"
#include "support/MemoryStream.h"
#include "support/Status.h"

namespace quire {

struct ReaderOptions {
  // Folder under which the book's temporary folder is made; empty means the
  // system's temporary folder ($TMPDIR, else /tmp).
  std::string temp_root;
  // Hears what the reader skips and goes on without (a movie that cannot be
  // written); unset means a line on standard error.
  std::function<void(const std::string&)> note;
};

class ReaderCore final : public ServedBook {
 public:
  // Opens the book executable at `path`: the container, its settings area
  // and tail block, one site file per file-table line (served by Serve, each
  // made when it is first asked for), the stored start page, the home page.
  // Fails with the container's message.
  static Result<std::unique_ptr<ReaderCore>> Open(const std::string& path,
                                                  ReaderOptions options = {});
  // The same for a book's bytes from any source (a book in memory).
  static Result<std::unique_ptr<ReaderCore>> Open(std::unique_ptr<ByteSource> source,
                                                  ReaderOptions options = {});
  ~ReaderCore();  // removes the temporary folder
  ReaderCore(const ReaderCore&) = delete;
  ReaderCore& operator=(const ReaderCore&) = delete;

  // The book's settings, but for the file table: Settings().FileTable is
  // empty, the table is FileTable() (or Container().FileTableViews()).
  const BookSettings& Settings() const { return settings_; }
  // The file-table lines, copied out of the book on the first call.
  const std::vector<std::string>& FileTable() const override { return container_->FileTable(); }
  std::optional<std::size_t> FindFileTableLine(std::string_view name) const override {
    return container_->FindFileTableLine(name);
  }
  BookContainer& Container() { return *container_; }
  // The path the book was opened from; empty for a book opened from bytes.
  // Work on another thread (an export) opens the book again from here, so
  // that it shares nothing with the pages being served.
  const std::string& BookPath() const { return book_path_; }
  // Indexes the file table's names on a thread of its own (once; later calls
  // do nothing). Opening leaves them unindexed and lookups walk the table
  // until it is done, or until they have walked enough to index it
  // themselves (BookContainer::IndexFileNames). The reader calls this when
  // its first page has loaded, so that a large book's index is not built
  // while the web engine starts. The destructor waits for it.
  void IndexFileNamesAhead();
  VirtualSite& Site() { return *site_; }

  // --- Serving ---------------------------------------------------------
  // The serve callback of every site file: the content type from the name,
  // the bytes from ProducePage. The query never changes the bytes.
  void Serve(const std::string& FileName, const std::string& QueryString,
             std::string& Return_MIME_Type, std::unique_ptr<MemoryStream>& Content);
  // The file's bytes as served, decided and produced here alone: the stored
  // start page's text; the stored bytes; for a non-empty HTML page with
  // movie parameters or page-variable markers, the page with its movies
  // written out and rewritten and its variables expanded. A name the book
  // lacks (or a damaged record) gives nothing. `scratch` is emptied first;
  // the view points into the book's mapping or the settings where the bytes
  // are served as stored (valid while the core lives), otherwise into
  // `scratch` (valid until it changes). A movie that cannot be written is
  // skipped (its tag left as written) and the page served all the same.
  std::string_view ServedBytes(const std::string& name, MemoryStream& scratch) override;
  // ServedBytes copied into `output` (empty on entry), positioned at its
  // start.
  void ProducePage(const std::string& name, MemoryStream& output);
  // Replaces every "<%" name "%>" marker (letter case ignored) by the page
  // variable's value, one variable after the other.
  std::string ExpandPlaceholders(std::string page) const;
  // Writes the book file `name` below TempDir() and returns its "file://"
  // address (percent-encoded UTF-8). A name the book does not store whole
  // but whose part before "?" or "#" it stores is written under that part,
  // and the address ends in the rest. Empty when the book stores neither
  // (nothing written), when the name would leave the folder (nothing
  // written), or when the file cannot be written (a folder in its place, a
  // name too long): that last movie is skipped with a note.
  // Within one page's production each name is written once.
  std::string ExtractMovieFile(const std::string& name);
  // The book's temporary folder, ending in "/": a private folder made for
  // this run under the temporary root, named after the BookId. It exists
  // only once a movie was written.
  const std::string& TempDir() const { return temp_dir_; }
  // Removes the temporary folder with everything in it, if this run made
  // it; never follows symbolic links; reports nothing.
  void RemoveTempDir();

  // --- Home page -----------------------------------------------------
  // Each window's navigation (ReaderNavigation) walks from here.
  const std::string& HomePage() const { return home_page_; }
  int HomePageIndex() const { return home_page_index_; }
  std::string HomeUrl() const { return "eapp://" + home_page_; }

 private:
  ReaderCore() = default;
  static Result<std::unique_ptr<ReaderCore>> OpenContainer(
      Result<std::unique_ptr<BookContainer>> container, ReaderOptions options);
  // `page` with its movie parameters rewritten to the movies written out,
  // unless `name` is already being produced further up or the nesting is
  // too deep.
  std::string RewriteMoviesOf(const std::string& name, std::string page);

  std::unique_ptr<BookContainer> container_;
  BookSettings settings_;
  std::unique_ptr<VirtualSite> site_;

  std::string book_path_;
  std::string temp_root_;
  std::string temp_dir_;
  bool temp_dir_created_ = false;
  // Names whose production is under way, so that pages naming each other as
  // movies end instead of nesting without end.
  std::vector<std::string> productions_;
  // Movies written (or being written) for the page under production: book
  // name to address, empty for a movie that was skipped.
  std::map<std::string, std::string> movies_written_;
  std::function<void(const std::string&)> note_;

  std::string home_page_;
  int home_page_index_ = 0;
  std::thread indexing_;
};

}  // namespace quire
