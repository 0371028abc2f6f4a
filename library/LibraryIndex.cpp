#include "library/LibraryIndex.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "container/FileTableEntry.h"
#include "library/LibrarySearchText.h"
#include "reader/ReaderCore.h"
#include "search/SearchRun.h"
#include "site/MimeTypes.h"
#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// The index's own schema version, kept in search_meta; another value makes
// the index's tables be dropped and made again.
constexpr int kIndexVersion = 2;

// A page whose searchable text is longer is not put in the index; it is
// kept as a page that every query confirms.
constexpr std::size_t kLargestIndexedText = std::size_t{64} << 20;

// Pages are indexed in chunks of about this much text. Larger chunks store
// fewer trigrams (indexing 1 GB of prose: 30 MB/s of processor time with
// 1 MB chunks, 24 MB/s with 256 KB) but prune less, as more of a phrase's
// trigrams meet in one chunk (a rare word: twice the search time with 1 MB).
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

// Progress is reported at least once per this much indexed text.
constexpr std::uint64_t kProgressBytes = std::uint64_t{4} << 20;

// Reader cores kept open between searches, the most recently used ones.
constexpr std::size_t kOpenReaders = 32;

// At most this many trigrams of a phrase go into a query; any subset of a
// phrase's trigrams finds every page that holds the phrase.
constexpr std::size_t kQueryTrigrams = 12;

constexpr const char* kTokenizerName = "quire_trigram";

// --- The trigram tokenizer -----------------------------------------------
//
// Our own trigram tokenizer rather than SQLite's "trigram": that one hands
// FTS5 every trigram of the text, UTF-8 characters case-folded; this one
// takes the searchable text's bytes as they are (the search compares bytes,
// ASCII letters already lower-cased) and hands each distinct 3-byte run of a
// document (a chunk of pages) once, which is all an index without positions
// (detail=none) keeps: a megabyte of prose has a few percent as many
// distinct trigrams as trigrams, and FTS5 hears that much less.
//
// Documents are the searchable text's bytes. A query term is a trigram's 6
// hex digits, so that no byte of a phrase meets the query syntax. The terms
// in the index are 4 bytes of the trigram's bits mixed: FTS5's hash of a
// term spreads the terms of raw trigrams over too few slots.

class TrigramTokenizer {
 public:
  int Tokenize(void* context, int flags, const char* text, int length,
               int (*token)(void*, int, const char*, int, int, int)) {
    if ((flags & FTS5_TOKENIZE_QUERY) != 0) {
      if (length != 6) return SQLITE_OK;
      for (int i = 0; i < 6; ++i) {
        if (HexDigitValue(text[i]) < 0) return SQLITE_OK;
      }
      std::uint32_t trigram = 0;
      for (int i = 0; i < 6; ++i) {
        trigram = trigram * 16 + static_cast<std::uint32_t>(HexDigitValue(text[i]));
      }
      char term[4];
      return token(context, 0, Term(trigram, term), 4, 0, 6);
    }
    // Made at the first document: a query needs none.
    if (seen_.empty()) seen_.resize(kTrigrams / 64);
    int result = SQLITE_OK;
    std::uint32_t run = 0;
    for (int i = 0; i < length && result == SQLITE_OK; ++i) {
      run = ((run << 8) | static_cast<unsigned char>(text[i])) & (kTrigrams - 1);
      if (i < 2) continue;
      std::uint64_t& word = seen_[run / 64];
      const std::uint64_t bit = std::uint64_t{1} << (run % 64);
      if ((word & bit) != 0) continue;
      word |= bit;
      emitted_.push_back(run);
      char term[4];
      result = token(context, 0, Term(run, term), 4, i - 2, i + 1);
    }
    for (const std::uint32_t done : emitted_) seen_[done / 64] = 0;
    emitted_.clear();
    return result;
  }

 private:
  static constexpr std::uint32_t kTrigrams = std::uint32_t{1} << 24;

  // The term of a trigram: its 24 bits mixed (a bijection, so that the
  // terms of similar trigrams differ in every byte) and written 6 bits a
  // byte, bytes 0x21 to 0x60 (FTS5 keeps terms as C strings: no 0 byte).
  static const char* Term(std::uint32_t trigram, char (&term)[4]) {
    std::uint32_t mixed = (trigram * 0x6F4F2Bu) & (kTrigrams - 1);
    mixed ^= mixed >> 12;
    for (int k = 0; k < 4; ++k) {
      term[k] = static_cast<char>(0x21 + ((mixed >> (18 - 6 * k)) & 0x3F));
    }
    return term;
  }
  std::vector<std::uint64_t> seen_;  // one bit per trigram met in this document
  std::vector<std::uint32_t> emitted_;
};

int CreateTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
  *out = reinterpret_cast<Fts5Tokenizer*>(new (std::nothrow) TrigramTokenizer());
  return *out == nullptr ? SQLITE_NOMEM : SQLITE_OK;
}

void DeleteTokenizer(Fts5Tokenizer* tokenizer) {
  delete reinterpret_cast<TrigramTokenizer*>(tokenizer);
}

int Tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
  return reinterpret_cast<TrigramTokenizer*>(tokenizer)->Tokenize(context, flags, text, length,
                                                                  token);
}

// The query term of the trigram at `at` in `lower_phrase`.
std::string TrigramTerm(std::string_view lower_phrase, std::size_t at) {
  std::string term = "\"";
  for (std::size_t i = at; i < at + 3; ++i) {
    AppendHexByte(term, static_cast<unsigned char>(lower_phrase[i]), HexCase::kLower);
  }
  return term + "\"";
}

// An FTS5 query for the pages whose text holds every one of (up to
// kQueryTrigrams of) the phrase's trigrams, spread over the phrase.
// `lower_phrase` has at least 3 bytes.
std::string TrigramQuery(std::string_view lower_phrase) {
  const std::size_t count = lower_phrase.size() - 2;
  std::set<std::string> terms;
  const std::size_t taken = std::min(count, kQueryTrigrams);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t at = taken == 1 ? 0 : i * (count - 1) / (taken - 1);
    terms.insert(TrigramTerm(lower_phrase, at));
  }
  std::string query;
  for (const std::string& term : terms) {
    if (!query.empty()) query += " AND ";
    query += term;
  }
  return query;
}

// --- SQLite --------------------------------------------------------------

class Statement {
 public:
  Statement(sqlite3* database, const char* sql) : database_(database) {
    if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(database);
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepared() const { return statement_ != nullptr; }
  Statement& Bind(int at, std::int64_t value) {
    sqlite3_bind_int64(statement_, at, value);
    return *this;
  }
  Statement& BindText(int at, std::string_view text) {
    sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int at, std::string_view bytes) {
    sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
  }
  // True while there is a row; false at the end or on an error (Error()).
  bool Step() {
    if (statement_ == nullptr) return false;
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) error_ = sqlite3_errmsg(database_);
    return false;
  }
  // Runs a statement that gives no rows, and readies it to run again.
  bool Run() {
    Step();
    Reset();
    return error_.empty();
  }
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string_view Bytes(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr
               ? std::string_view()
               : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }
  const std::string& Error() const { return error_; }

 private:
  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
  std::string error_;
};

// --- Books as they are on disk -------------------------------------------

struct FileState {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileState&) const = default;
};

std::optional<FileState> StatFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileState{
      static_cast<std::uint64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// What the index holds of one book.
struct IndexedBook {
  std::string path;
  std::string book_id;
  FileState file;
  bool failed = false;  // could not be opened when last indexed
};

PageKind KindOf(std::string_view name) {
  return EqualsIgnoringAsciiCase(BuiltInMimeTypeOf(name), "text/html") ? PageKind::kHtml
                                                                       : PageKind::kOtherText;
}

// A reader core seen through the search, which asks for its pages in
// file-table order: a page's position is found by walking the table on from
// the last one asked for.
class PagesInTableOrder : public ServedBook {
 public:
  explicit PagesInTableOrder(ReaderCore& core) : core_(core) {}

  const std::vector<std::string>& FileTable() const override { return core_.FileTable(); }
  std::optional<std::size_t> FindFileTableLine(std::string_view name) const override {
    return core_.FindFileTableLine(name);
  }

 protected:
  // The position of the page `name`, asked for now.
  std::size_t PositionOf(std::string_view name) {
    const std::vector<std::string>& table = core_.FileTable();
    while (next_ < table.size() && FileTableName(table[next_]) != name) ++next_;
    return next_++;
  }

  ReaderCore& core_;

 private:
  std::size_t next_ = 0;
};

// Every page the search asks for is served by the core, unless `wanted` is
// given and does not hold its position, in which case it is served empty
// (so it holds no phrase). The last page served stays
// readable until the next.
class PageFilter : public PagesInTableOrder {
 public:
  PageFilter(ReaderCore& core, const std::set<std::size_t>* wanted)
      : PagesInTableOrder(core), wanted_(wanted) {}

  std::string_view ServedBytes(const std::string& name, MemoryStream& scratch) override {
    last_position_ = PositionOf(name);
    if (wanted_ != nullptr && wanted_->count(last_position_) == 0) {
      last_page_ = {};
      return last_page_;
    }
    last_page_ = core_.ServedBytes(name, scratch);
    return last_page_;
  }

  std::size_t LastPosition() const { return last_position_; }
  std::string_view LastPage() const { return last_page_; }

 private:
  const std::set<std::size_t>* wanted_;
  std::size_t last_position_ = 0;
  std::string_view last_page_;
};

// Turns the book's search's hits into library hits, with their snippets.
class HitCollector : public SearchListener {
 public:
  HitCollector(PageFilter& pages, std::string lower_phrase, const std::atomic<bool>* stop)
      : pages_(pages), lower_phrase_(std::move(lower_phrase)), stop_(stop) {}

  void EntryFound(const SearchEntry& entry) override {
    LibraryHit hit;
    hit.position = entry.Position;
    const std::string_view name = FileTableName(pages_.FileTable()[entry.Position]);
    hit.page_name = Windows1252ToUtf8(name);
    hit.shown = entry.Shown;
    PageSnippet snippet = SnippetAround(pages_.LastPage(), KindOf(name), lower_phrase_);
    hit.snippet = std::move(snippet.text);
    hit.match_begin = snippet.match_begin;
    hit.match_length = snippet.match_length;
    hits.push_back(std::move(hit));
  }
  SearchStep FileSearched(const SearchProgress&) override {
    return stop_ != nullptr && stop_->load() ? SearchStep::kStop : SearchStep::kContinue;
  }

  std::vector<LibraryHit> hits;

 private:
  PageFilter& pages_;
  std::string lower_phrase_;
  const std::atomic<bool>* stop_;
};

// Hands each page the search produces to `page`, its text worked out, and
// serves the search nothing, so that a run with the empty phrase walks the
// book's searchable pages as the search does. A page whose production fails
// is handed with `failed` set, and the walk goes on.
class PageWalker : public PagesInTableOrder {
 public:
  using PageCallback =
      std::function<void(std::size_t position, std::string_view text, bool failed)>;
  PageWalker(ReaderCore& core, PageCallback page)
      : PagesInTableOrder(core), page_(std::move(page)) {}

  std::string_view ServedBytes(const std::string& name, MemoryStream& scratch) override {
    const std::size_t position = PositionOf(name);
    text_.clear();
    bool failed = false;
    try {
      AppendSearchableText(core_.ServedBytes(name, scratch), KindOf(name), text_);
    } catch (const std::exception&) {
      failed = true;
    }
    page_(position, text_, failed);
    return {};
  }

 private:
  PageCallback page_;
  std::string text_;
};

ReaderOptions QuietReader() {
  ReaderOptions options;
  options.note = [](const std::string&) {};
  return options;
}

}  // namespace

struct LibraryIndex::Impl {
  LibraryDatabase& library;
  sqlite3* database;

  struct OpenReader {
    std::int64_t book = 0;
    std::string path;
    FileState file;
    std::unique_ptr<ReaderCore> core;
  };
  std::list<OpenReader> readers;  // most recently used first

  explicit Impl(LibraryDatabase& library_database)
      : library(library_database), database(library_database.Handle()) {}

  Status Failure(std::string_view what) const {
    return Status::Error("Library index in " + library.Path() + ": " + std::string(what) + ": " +
                         sqlite3_errmsg(database));
  }

  Status Exec(const std::string& sql) const {
    char* message = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
      return Status::Ok();
    std::string text = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    return Status::Error("Library index in " + library.Path() + ": " + text);
  }

  Status RegisterTokenizer() {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
      return Failure("FTS5 is missing");
    }
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (api == nullptr) return Failure("FTS5 is missing");
    fts5_tokenizer tokenizer{CreateTokenizer, DeleteTokenizer, Tokenize};
    if (api->xCreateTokenizer(api, kTokenizerName, nullptr, &tokenizer, nullptr) != SQLITE_OK) {
      return Failure("cannot add the trigram tokenizer");
    }
    return Status::Ok();
  }

  Status MakeTables() {
    if (Status made = Exec("CREATE TABLE IF NOT EXISTS search_meta("
                           "key TEXT PRIMARY KEY, value INTEGER)");
        !made.ok()) {
      return made;
    }
    std::int64_t version = 0;
    {
      Statement read(database, "SELECT value FROM search_meta WHERE key = 'version'");
      if (read.Step()) version = read.Integer(0);
      if (!read.Error().empty()) return Failure("reading its version");
    }
    // An index as this code makes it is left untouched: opening one
    // writes nothing.
    if (version == kIndexVersion) return Status::Ok();
    if (version != 0) {
      if (Status dropped = DropTables(); !dropped.ok()) return dropped;
    }
    return Exec(
        "CREATE TABLE IF NOT EXISTS search_books("
        "  book INTEGER PRIMARY KEY, path TEXT NOT NULL, book_id BLOB NOT NULL,"
        "  file_size INTEGER NOT NULL, modified_ns INTEGER NOT NULL,"
        "  pages INTEGER NOT NULL, text_bytes INTEGER NOT NULL, failed INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS search_pages("
        "  page INTEGER PRIMARY KEY, book INTEGER NOT NULL, position INTEGER NOT NULL,"
        "  chunk INTEGER, text_begin INTEGER NOT NULL, text_length INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS search_pages_by_book ON search_pages(book, position);"
        "CREATE INDEX IF NOT EXISTS search_pages_by_chunk ON search_pages(chunk);"
        "CREATE VIRTUAL TABLE IF NOT EXISTS search_text USING fts5("
        "  text, tokenize='quire_trigram', detail='none');"
        "INSERT OR REPLACE INTO search_meta(key, value) VALUES('version', " +
        std::to_string(kIndexVersion) + ");");
  }

  Status DropTables() {
    return Exec(
        "DROP TABLE IF EXISTS search_text; DROP TABLE IF EXISTS search_pages;"
        "DROP TABLE IF EXISTS search_books; DELETE FROM search_meta;");
  }

  Result<std::map<std::int64_t, IndexedBook>> IndexedBooks() const {
    std::map<std::int64_t, IndexedBook> books;
    Statement read(database,
                   "SELECT book, path, book_id, file_size, modified_ns, failed FROM search_books");
    while (read.Step()) {
      IndexedBook& book = books[read.Integer(0)];
      book.path = std::string(read.Bytes(1));
      book.book_id = std::string(read.Bytes(2));
      book.file.size = static_cast<std::uint64_t>(read.Integer(3));
      book.file.modified_ns = read.Integer(4);
      book.failed = read.Integer(5) != 0;
    }
    if (!read.Error().empty()) return Failure("reading its books");
    return books;
  }

  // Whether the index holds `book` as it is now on disk.
  static bool Current(const LibraryBook& book, const IndexedBook& indexed,
                      const std::optional<FileState>& file) {
    return file && indexed.file == *file && indexed.path == book.path &&
           indexed.book_id == book.book_id;
  }

  Status Forget(std::int64_t book) {
    Statement text(database,
                   "DELETE FROM search_text WHERE rowid IN "
                   "(SELECT DISTINCT chunk FROM search_pages WHERE book = ?1)");
    Statement pages(database, "DELETE FROM search_pages WHERE book = ?1");
    Statement books(database, "DELETE FROM search_books WHERE book = ?1");
    if (!text.Bind(1, book).Run() || !pages.Bind(1, book).Run() || !books.Bind(1, book).Run()) {
      return Failure("forgetting a book");
    }
    return Status::Ok();
  }

  // Indexes one book in one transaction, its old pages forgotten.
  Status IndexBook(const LibraryBook& book, const FileState& file, IndexProgress& progress,
                   const std::function<void(const IndexProgress&)>& report) {
    if (Status begun = Exec("BEGIN IMMEDIATE"); !begun.ok()) return begun;
    Status status = WriteBook(book, file, progress, report);
    if (!status.ok()) {
      Exec("ROLLBACK").ok();
      return status;
    }
    return Exec("COMMIT");
  }

  Status WriteBook(const LibraryBook& book, const FileState& file, IndexProgress& progress,
                   const std::function<void(const IndexProgress&)>& report) {
    if (Status forgot = Forget(book.id); !forgot.ok()) return forgot;
    DropReader(book.id);
    Statement add_page(database,
                       "INSERT INTO search_pages(book, position, chunk, text_begin, text_length) "
                       "VALUES(?1, ?2, ?3, ?4, ?5)");
    Statement add_text(database, "INSERT INTO search_text(text) VALUES(?1)");
    std::int64_t pages = 0;
    std::uint64_t text_bytes = 0;
    bool failed = false;
    std::string error;
    // Pages go into the index in chunks of consecutive pages: far fewer
    // trigrams to store than page by page, each page's place in its chunk
    // kept beside it.
    struct PendingPage {
      std::size_t position;
      std::size_t begin;
      std::size_t length;
    };
    std::string chunk;
    std::vector<PendingPage> pending;
    const auto add_page_row = [&](std::size_t position, std::optional<std::int64_t> chunk_id,
                                  std::size_t begin, std::size_t length) {
      add_page.Bind(1, book.id).Bind(2, static_cast<std::int64_t>(position));
      if (chunk_id) add_page.Bind(3, *chunk_id);
      if (!add_page.Bind(4, static_cast<std::int64_t>(begin))
               .Bind(5, static_cast<std::int64_t>(length))
               .Run()) {
        error = add_page.Error();
      }
    };
    const auto flush = [&] {
      if (!error.empty() || pending.empty()) return;
      if (!add_text.BindBlob(1, chunk).Run()) {
        error = add_text.Error();
        return;
      }
      const std::int64_t chunk_id = sqlite3_last_insert_rowid(database);
      for (const PendingPage& page : pending) {
        add_page_row(page.position, chunk_id, page.begin, page.length);
      }
      chunk.clear();
      pending.clear();
    };
    auto core = ReaderCore::Open(book.path, QuietReader());
    if (!core.ok()) {
      failed = true;
    } else {
      std::uint64_t reported = progress.text_bytes;
      PageWalker walker(**core, [&](std::size_t position, std::string_view text, bool page_failed) {
        if (!error.empty()) return;
        ++pages;
        if (page_failed || text.size() > kLargestIndexedText) {
          // Kept out of the index: every query looks at it.
          add_page_row(position, std::nullopt, 0, 0);
          return;
        }
        if (chunk.size() + text.size() > kChunkBytes) flush();
        pending.push_back({position, chunk.size(), text.size()});
        chunk.append(text);
        text_bytes += text.size();
        progress.text_bytes += text.size();
        if (report && progress.text_bytes - reported >= kProgressBytes) {
          reported = progress.text_bytes;
          report(progress);
        }
      });
      SearchBook(walker, "");
      flush();
      if (!error.empty()) return Status::Error("Library index in " + library.Path() + ": " + error);
    }
    Statement add_book(database,
                       "INSERT OR REPLACE INTO search_books(book, path, book_id, file_size, "
                       "modified_ns, pages, text_bytes, failed) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!add_book.Bind(1, book.id)
             .BindText(2, book.path)
             .BindBlob(3, book.book_id)
             .Bind(4, static_cast<std::int64_t>(file.size))
             .Bind(5, file.modified_ns)
             .Bind(6, pages)
             .Bind(7, static_cast<std::int64_t>(text_bytes))
             .Bind(8, failed ? 1 : 0)
             .Run()) {
      return Failure("recording a book");
    }
    return Status::Ok();
  }

  Status Update(const std::function<void(const IndexProgress&)>& report,
                const std::atomic<bool>* stop) {
    auto books = library.Books();
    if (!books.ok()) return books.status();
    auto indexed = IndexedBooks();
    if (!indexed.ok()) return indexed.status();

    // Books no longer in the library, or no longer readable, are forgotten.
    std::map<std::int64_t, const LibraryBook*> by_id;
    for (const LibraryBook& book : *books) by_id[book.id] = &book;
    std::vector<std::pair<const LibraryBook*, FileState>> pending;
    std::vector<std::int64_t> forget;
    for (const auto& [id, _] : *indexed) {
      if (by_id.count(id) == 0) forget.push_back(id);
    }
    for (const LibraryBook& book : *books) {
      const std::optional<FileState> file = StatFile(book.path);
      const auto found = indexed->find(book.id);
      const bool known = found != indexed->end();
      if (!book.problem.empty() || !file) {
        if (known) forget.push_back(book.id);
        continue;
      }
      if (!known || !Current(book, found->second, file)) pending.emplace_back(&book, *file);
    }
    if (!forget.empty()) {
      if (Status begun = Exec("BEGIN IMMEDIATE"); !begun.ok()) return begun;
      for (const std::int64_t id : forget) {
        DropReader(id);
        if (Status forgot = Forget(id); !forgot.ok()) {
          Exec("ROLLBACK").ok();
          return forgot;
        }
      }
      if (Status committed = Exec("COMMIT"); !committed.ok()) return committed;
    }

    IndexProgress progress;
    progress.books_total = pending.size();
    for (const auto& [book, file] : pending) {
      if (stop != nullptr && stop->load()) break;
      progress.current_title = book->title;
      if (report) report(progress);
      if (Status indexed_book = IndexBook(*book, file, progress, report); !indexed_book.ok()) {
        return indexed_book;
      }
      ++progress.books_done;
    }
    progress.current_title.clear();
    if (report) report(progress);
    return Status::Ok();
  }

  void DropReader(std::int64_t book) {
    readers.remove_if([book](const OpenReader& reader) { return reader.book == book; });
  }

  // The book's reader core, kept open for later searches; null when it
  // cannot be opened.
  ReaderCore* Reader(const LibraryBook& book, const FileState& file) {
    for (auto reader = readers.begin(); reader != readers.end(); ++reader) {
      if (reader->book != book.id) continue;
      if (reader->path == book.path && reader->file == file) {
        readers.splice(readers.begin(), readers, reader);
        return readers.front().core.get();
      }
      readers.erase(reader);
      break;
    }
    auto core = ReaderCore::Open(book.path, QuietReader());
    if (!core.ok()) return nullptr;
    readers.push_front({book.id, book.path, file, std::move(core).value()});
    if (readers.size() > kOpenReaders) readers.pop_back();
    return readers.front().core.get();
  }

  // The pages of each book that may hold `lower_phrase` (3 bytes or more),
  // by library book id: those whose indexed text holds it, and those kept
  // out of the index.
  Status Candidates(std::string_view lower_phrase,
                    std::map<std::int64_t, std::set<std::size_t>>& candidates) const {
    const std::string query = TrigramQuery(lower_phrase);
    Statement found(database, "SELECT rowid, text FROM search_text WHERE search_text MATCH ?1");
    Statement pages(database,
                    "SELECT book, position, text_begin, text_length FROM search_pages "
                    "WHERE chunk = ?1");
    found.BindText(1, query);
    while (found.Step()) {
      // The index's trigrams only narrow the chunks; the text they were
      // made from says which of its pages hold the phrase at all.
      const std::string_view text = found.Bytes(1);
      if (text.find(lower_phrase) == std::string_view::npos) continue;
      pages.Bind(1, found.Integer(0));
      while (pages.Step()) {
        const auto begin = static_cast<std::size_t>(pages.Integer(2));
        const auto length = static_cast<std::size_t>(pages.Integer(3));
        if (begin > text.size() || length > text.size() - begin) continue;
        if (text.substr(begin, length).find(lower_phrase) == std::string_view::npos) continue;
        candidates[pages.Integer(0)].insert(static_cast<std::size_t>(pages.Integer(1)));
      }
      if (!pages.Error().empty()) return Failure("searching");
      pages.Reset();
    }
    if (!found.Error().empty()) return Failure("searching");
    Statement outside(database, "SELECT book, position FROM search_pages WHERE chunk IS NULL");
    while (outside.Step()) {
      candidates[outside.Integer(0)].insert(static_cast<std::size_t>(outside.Integer(1)));
    }
    if (!outside.Error().empty()) return Failure("searching");
    return Status::Ok();
  }

  Result<std::vector<LibraryBookHits>> Search(const std::string& typed,
                                              const std::atomic<bool>* stop) {
    std::vector<LibraryBookHits> results;
    const std::optional<std::string> phrase = SearchPhraseFromUtf8(typed);
    if (!phrase || phrase->empty()) return results;
    const std::string lower_phrase = AsciiLower(*phrase);

    auto books = library.Books();
    if (!books.ok()) return books.status();
    auto indexed = IndexedBooks();
    if (!indexed.ok()) return indexed.status();
    const bool use_index = lower_phrase.size() >= 3;
    std::map<std::int64_t, std::set<std::size_t>> candidates;
    if (use_index) {
      if (Status found = Candidates(lower_phrase, candidates); !found.ok()) return found;
    }

    for (const LibraryBook& book : *books) {
      if (stop != nullptr && stop->load()) break;
      if (!book.problem.empty()) continue;
      const std::optional<FileState> file = StatFile(book.path);
      if (!file) continue;
      const auto found = indexed->find(book.id);
      const bool current = found != indexed->end() && Current(book, found->second, file);
      if (current && found->second.failed) continue;
      const std::set<std::size_t>* wanted = nullptr;
      if (use_index && current) {
        const auto pages = candidates.find(book.id);
        if (pages == candidates.end()) continue;
        wanted = &pages->second;
      }
      ReaderCore* core = Reader(book, *file);
      if (core == nullptr) continue;
      PageFilter pages(*core, wanted);
      HitCollector collector(pages, lower_phrase, stop);
      SearchBook(pages, *phrase, collector);
      if (!collector.hits.empty()) results.push_back({book, std::move(collector.hits)});
    }
    return results;
  }
};

Result<std::unique_ptr<LibraryIndex>> LibraryIndex::Open(LibraryDatabase& library) {
  auto impl = std::make_unique<Impl>(library);
  if (Status registered = impl->RegisterTokenizer(); !registered.ok()) return registered;
  if (Status made = impl->MakeTables(); !made.ok()) return made;
  return std::unique_ptr<LibraryIndex>(new LibraryIndex(std::move(impl)));
}

LibraryIndex::LibraryIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LibraryIndex::~LibraryIndex() = default;

Status LibraryIndex::Update(const std::function<void(const IndexProgress&)>& progress,
                            const std::atomic<bool>* stop) {
  return impl_->Update(progress, stop);
}

Status LibraryIndex::Rebuild(const std::function<void(const IndexProgress&)>& progress,
                             const std::atomic<bool>* stop) {
  impl_->readers.clear();
  if (Status dropped = impl_->DropTables(); !dropped.ok()) return dropped;
  if (Status made = impl_->MakeTables(); !made.ok()) return made;
  return impl_->Update(progress, stop);
}

Result<std::vector<LibraryBookHits>> LibraryIndex::Search(const std::string& phrase,
                                                          const std::atomic<bool>* stop) {
  return impl_->Search(phrase, stop);
}

}  // namespace quire
