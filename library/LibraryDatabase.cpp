#include "library/LibraryDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>

#include "container/BookContainer.h"
#include "container/ExecutableIcon.h"
#include "library/LegacyBookMemory.h"
#include "library/LibraryScan.h"
#include "picture/Picture.h"
#include "support/HtmlCharacters.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// How long a statement waits for another connection's write lock: each
// holds it for one small transaction (or one book's reading while adding).
constexpr int kBusyTimeoutMs = 5000;
// The largest icon kept, in pixels a side.
constexpr int kIconSize = 256;
// A book's texts as kept: enough for any real title or About box, and a
// hostile book's megabytes of "title" cost no more.
constexpr std::size_t kMaxTitleBytes = 1024;
constexpr std::size_t kMaxAuthorBytes = 1024;
// The About text joins up to three of the book's texts; each is cut to this, and the joined text
// is cut to it again.
constexpr std::size_t kMaxAboutBytes = 16 * 1024;

// ---------------------------------------------------------------------------
// Small helpers over SQLite's C interface.

// A prepared statement, finalized when it goes.
class Statement {
 public:
  // The prepare status is kept; after a failed prepare every Bind and Step reports that stored
  // code instead of running anything.
  Statement(sqlite3* db, std::string_view sql) {
    status_ =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
  }
  // sqlite3_finalize is a no-op on a null statement, so a failed prepare needs no special case
  // here.
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return status_ == SQLITE_OK; }
  int status() const { return status_; }

  Statement& Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string such as AbsolutePath's
    // result may be gone before Step runs.
    Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // Bound as a BLOB, not TEXT: SQLite never compares a BLOB equal to a TEXT, so every book_id
  // written, looked up or deleted must go through BindBlob to match.
  Statement& BindBlob(int index, std::string_view bytes) {
    Check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, std::int64_t number) {
    Check(sqlite3_bind_int64(statement_, index, number));
    return *this;
  }
  Statement& Bind(int index, double number) {
    Check(sqlite3_bind_double(statement_, index, number));
    return *this;
  }
  // An empty optional binds NULL, which OptionalInt reads back as empty.
  Statement& Bind(int index, std::optional<int> number) {
    Check(number ? sqlite3_bind_int64(statement_, index, *number)
                 : sqlite3_bind_null(statement_, index));
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    // Once a prepare or bind has failed, Step returns that code and never runs the statement.
    if (status_ != SQLITE_OK) return status_;
    const int result = sqlite3_step(statement_);
    // A step error sticks in status_, so later Step calls return it again; SQLITE_ROW and
    // SQLITE_DONE leave it as it is.
    if (result != SQLITE_ROW && result != SQLITE_DONE) status_ = result;
    return result;
  }
  // Runs a statement that returns no rows.
  bool Run() { return Step() == SQLITE_DONE; }

  std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double Real(int column) const { return sqlite3_column_double(statement_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  // Read as a blob so that bytes after a NUL survive and BLOB and TEXT columns both come back raw;
  // NULL or an empty value gives "".
  std::string Text(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), size);
  }
  std::optional<int> OptionalInt(int column) const {
    if (IsNull(column)) return std::nullopt;
    return static_cast<int>(Integer(column));
  }

 private:
  // Only the first failure is kept, so the error reported is the one that started the trouble.
  void Check(int result) {
    if (result != SQLITE_OK && status_ == SQLITE_OK) status_ = result;
  }

  sqlite3_stmt* statement_ = nullptr;
  int status_ = SQLITE_OK;
};

// Why the database at `path` failed, from the connection's last error.
Status DatabaseError(sqlite3* db, const std::string& path, int code = SQLITE_ERROR) {
  // The mask turns an extended code into its primary one, e.g. SQLITE_IOERR_READ (266) & 0xFF =
  // 10, SQLITE_IOERR; with no handle (open failed before one existed) the code passed in is used
  // instead.
  const int primary = (db != nullptr ? sqlite3_errcode(db) : code) & 0xFF;
  const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const std::string named = "The library \"" + path + "\"";
  switch (primary) {
    // Only these two codes give Corruption, the one status OpenSettingAsideDamaged answers by
    // setting the file aside.
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Status::Corruption(named + " is damaged (" + detail + ")");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Status::IoError(named + " is locked by another program (" + detail + ")");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return Status::IoError("Cannot use the library \"" + path + "\": " + detail);
    default:
      return Status::Error(named + ": " + detail);
  }
}

// sqlite3_exec runs every statement in `sql` in turn, which CreateVersion1's several CREATEs need;
// the error text is read afterwards through sqlite3_errmsg.
bool Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Rolls back an open transaction unless it was committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  // Any early return between Begin and Commit rolls back, so no half-made change stays in the
  // file.
  ~Transaction() {
    if (open_) Execute(db_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // BEGIN IMMEDIATE: the write lock now, so that what is read next is what
  // the write replaces.
  bool Begin() { return open_ = Execute(db_, "BEGIN IMMEDIATE"); }
  // A failed COMMIT leaves open_ set, so the destructor still rolls back.
  bool Commit() {
    if (!Execute(db_, "COMMIT")) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Makes `folder` and its missing parents, the new ones private to the user.
bool MakeFolders(const std::string& folder) {
  // An empty folder (a path with no slash, or only a leading one) needs nothing made.
  if (folder.empty()) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    // An existing non-folder fails with ENOTDIR set, so the caller's strerror says why.
    errno = ENOTDIR;
    return false;
  }
  const std::size_t slash = folder.find_last_of('/');
  // Parents are made first, recursively; `slash > 0` stops at the root, so "/a" never tries to
  // make "".
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  // EEXIST counts as success: another process may make the folder between the stat and the mkdir.
  // 0700 is further narrowed by the umask.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// ---------------------------------------------------------------------------
// The schema and its migrations.

// The schema's first version: the books, the watched folders and the
// remembered state of each book (keyed as the reader keys it).
Status CreateVersion1(sqlite3* db) {
  // The remembered table's primary key is the reader's BookKey pair; the recency index serves the
  // ORDER BY recency reads. books.book_id defaults to an empty blob for rows the legacy take-in or
  // a failed read leaves without one.
  const char* sql = R"sql(
CREATE TABLE books(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  book_id BLOB NOT NULL DEFAULT x'',
  file_size INTEGER NOT NULL DEFAULT 0,
  modified_ns INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  author TEXT NOT NULL DEFAULT '',
  about TEXT NOT NULL DEFAULT '',
  icon BLOB,
  added INTEGER NOT NULL DEFAULT 0,
  last_read INTEGER NOT NULL DEFAULT 0,
  problem TEXT NOT NULL DEFAULT ''
);
CREATE TABLE watched_folders(
  path TEXT PRIMARY KEY
);
CREATE TABLE remembered(
  book_id BLOB NOT NULL,
  file_size INTEGER NOT NULL,
  recency INTEGER NOT NULL,
  path TEXT NOT NULL,
  title TEXT NOT NULL,
  last_page TEXT NOT NULL,
  last_page_title TEXT NOT NULL,
  text_size INTEGER,
  window_x INTEGER,
  window_y INTEGER,
  window_width INTEGER,
  window_height INTEGER,
  window_maximized INTEGER,
  window_scale REAL,
  sequence_position INTEGER,
  PRIMARY KEY(book_id, file_size)
);
CREATE INDEX remembered_by_recency ON remembered(recency);
)sql";
  return Execute(db, sql) ? Status::Ok() : Status::Error(sqlite3_errmsg(db));
}

// kMigrations[n] takes the schema from version n to n + 1; the last entry's
// result is the version this program writes.
using Migration = Status (*)(sqlite3*);
// A new version is one more function appended here; kSchemaVersion follows. With one entry, a
// fresh file at user_version 0 runs kMigrations[0] and is stamped 1.
constexpr Migration kMigrations[] = {CreateVersion1};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// user_version is 0 in a new empty file; this is the first read of the file, so a file that is no
// database fails here with SQLITE_NOTADB.
Result<int> SchemaVersion(sqlite3* db, const std::string& path) {
  Statement version(db, "PRAGMA user_version");
  if (version.Step() != SQLITE_ROW) return DatabaseError(db, path);
  return static_cast<int>(version.Integer(0));
}

// ---------------------------------------------------------------------------
// Books' texts.

// Cuts UTF-8 `text` to at most `limit` bytes, at a character's start.
void CutUtf8(std::string& text, std::size_t limit) {
  // `text[limit]` exists because the text is longer than the limit; stepping back over
  // continuation bytes (10xxxxxx) keeps a character whole. "aé" (61 C3 A9) cut to 2: byte 2 is A9,
  // so the end moves to 1 and "a" is kept.
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// A book's text (Windows-1252 bytes) as plain UTF-8 of at most `limit`
// bytes: control characters become spaces, line breaks become "\n" where
// `lines` allows them (else spaces), and the ends are trimmed.
std::string BookText(std::string_view bytes, std::size_t limit, bool lines) {
  // Each byte decodes to one to three bytes: cutting first bounds the work.
  std::string text = Windows1252ToUtf8(bytes.substr(0, std::min(bytes.size(), limit)));
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair counts as one break, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      clean += lines ? '\n' : ' ';
    } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
      clean += ' ';
    } else {
      clean += c == '\t' ? ' ' : c;
    }
  }
  // Both ends are trimmed of spaces and breaks; a text of only those gives "".
  const std::size_t first = clean.find_first_not_of(" \n");
  if (first == std::string::npos) return {};
  clean = clean.substr(first, clean.find_last_not_of(" \n") - first + 1);
  // Decoding can triple the size (1024 input bytes may give 3072), so the result is cut again to
  // the limit.
  CutUtf8(clean, limit);
  return clean;
}

// A file name as a title: as it is when it is UTF-8, else read as the
// books' code page.
std::string FileNameTitle(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (!IsValidUtf8(name)) name = Windows1252ToUtf8(name);
  return BookText(name, kMaxTitleBytes, false);
}

// When std::filesystem::absolute fails, the path is taken as given.
std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  // lexically_normal resolves "." and ".." on the text alone, without following links; trailing
  // slashes are then dropped (but not the root's), so "a/../b/" from /home/u is stored as
  // "/home/u/b" and every lookup of the same file agrees.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// What the library learns of one book file.
struct BookRecord {
  LibraryBook book;
  std::string icon;  // PNG; empty when none
};

// Reads the book at `path` (absolute; `info` its stat). A book executable
// that cannot be read gives a record with `problem`; a file that is no book
// gives InvalidArgument.
Result<BookRecord> ReadBook(const std::string& path, const struct stat& info) {
  BookRecord record;
  LibraryBook& book = record.book;
  book.path = path;
  book.file_size = static_cast<std::uint64_t>(info.st_size);
  // Nanoseconds, so a rewrite within the same second still changes the value AddBook compares.
  book.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // The file name is the title unless the book's own title is readable and not empty, so even a
  // failed read lists something.
  book.title = FileNameTitle(path);
  auto container = BookContainer::Open(path);
  if (!container.ok()) {
    // A container that cannot be read from disk gives NotFound, and no row is written for it.
    if (container.status().IsIoError()) return Status::NotFound(container.status().message());
    if (!FileLooksLikeBook(path)) {
      return Status::InvalidArgument("\"" + path +
                                     "\" is not a book: " + container.status().message());
    }
    // A file that looks like a book but cannot be opened is still listed, with the reason in
    // `problem`.
    book.problem = container.status().message();
    return record;
  }
  // A damaged book still shows its cover.
  auto icon = ExecutableIcon((*container)->FileBytes(), kIconSize);
  if (icon.ok()) {
    auto png = picture::EncodePng(*icon);
    // Without an encoded icon, `icon` stays empty and the row's icon is stored as NULL.
    if (png.ok()) record.icon = std::move(*png);
  }
  BookSettings settings;
  Status status =
      (*container)->ReadSettings(settings, BookContainer::FileTableCopy::kLeaveInContainer);
  // The tail block is read only when the settings were read.
  if (status.ok()) status = (*container)->ReadTailBlock(settings);
  if (!status.ok()) {
    book.problem = status.message();
    return record;
  }
  // Only the settings are read, never the pages: the bounds of a book's
  // texts are its own fields' lengths, cut here.
  book.book_id = settings.BookId.substr(0, kMaxTitleBytes);
  if (std::string title = BookText(settings.Title, kMaxTitleBytes, false); !title.empty()) {
    book.title = std::move(title);
  }
  book.author = BookText(settings.HolderName, kMaxAuthorBytes, false);
  // The three About texts are joined with line breaks, empty ones skipped; the join can exceed the
  // limit, hence the cut below.
  for (const std::string* text :
       {&settings.AboutText, &settings.AboutLinkText1, &settings.AboutLinkText2}) {
    std::string line = BookText(*text, kMaxAboutBytes, true);
    if (line.empty()) continue;
    if (!book.about.empty()) book.about += '\n';
    book.about += line;
  }
  CutUtf8(book.about, kMaxAboutBytes);
  return record;
}

// Order must match BookFromRow's column indexes. The icon is left out so that listing books never
// loads images; BookIcon reads it alone.
constexpr const char* kBookColumns =
    "id, path, book_id, file_size, modified_ns, title, author, about, added, last_read, "
    "problem";

LibraryBook BookFromRow(const Statement& row) {
  LibraryBook book;
  book.id = row.Integer(0);
  book.path = row.Text(1);
  book.book_id = row.Text(2);
  book.file_size = static_cast<std::uint64_t>(row.Integer(3));
  book.modified_ns = row.Integer(4);
  book.title = row.Text(5);
  book.author = row.Text(6);
  book.about = row.Text(7);
  book.added = row.Integer(8);
  book.last_read = row.Integer(9);
  book.problem = row.Text(10);
  return book;
}

// ---------------------------------------------------------------------------
// Remembered books.

constexpr const char* kRememberedColumns =
    "book_id, file_size, recency, path, title, last_page, last_page_title, text_size, "
    "window_x, window_y, window_width, window_height, window_maximized, window_scale, "
    "sequence_position";

// Column 2, the recency, is not part of a RememberedBook; UpdateRemembered reads it from the row
// itself.
RememberedBook RememberedFromRow(const Statement& row) {
  RememberedBook book;
  book.key.book_id = row.Text(0);
  book.key.file_size = static_cast<std::uint64_t>(row.Integer(1));
  book.path = row.Text(3);
  book.title = row.Text(4);
  book.last_page = row.Text(5);
  book.last_page_title = row.Text(6);
  book.text_size = row.OptionalInt(7);
  // A window exists exactly when window_x is not NULL, since WriteRemembered writes all six window
  // columns or none.
  if (!row.IsNull(8)) {
    book.window = WindowPlacement{static_cast<int>(row.Integer(8)),
                                  static_cast<int>(row.Integer(9)),
                                  static_cast<int>(row.Integer(10)),
                                  static_cast<int>(row.Integer(11)),
                                  row.Integer(12) != 0,
                                  row.Real(13)};
  }
  book.sequence_position = row.OptionalInt(14);
  return book;
}

bool WriteRemembered(sqlite3* db, const RememberedBook& book, std::int64_t recency) {
  // INSERT OR REPLACE on the (book_id, file_size) key replaces any earlier row of the book,
  // recency included.
  Statement insert(db,
                   "INSERT OR REPLACE INTO remembered(book_id, file_size, recency, path, title, "
                   "last_page, last_page_title, text_size, window_x, window_y, window_width, "
                   "window_height, window_maximized, window_scale, sequence_position) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  insert.BindBlob(1, book.key.book_id)
      .Bind(2, static_cast<std::int64_t>(book.key.file_size))
      .Bind(3, recency)
      .Bind(4, book.path)
      .Bind(5, book.title)
      .Bind(6, book.last_page)
      .Bind(7, book.last_page_title)
      .Bind(8, book.text_size);
  // Without a window, parameters 9 to 14 stay unbound and SQLite stores NULL for them.
  if (book.window) {
    const WindowPlacement& window = *book.window;
    insert.Bind(9, std::optional<int>(window.x))
        .Bind(10, std::optional<int>(window.y))
        .Bind(11, std::optional<int>(window.width))
        .Bind(12, std::optional<int>(window.height))
        .Bind(13, std::optional<int>(window.maximized ? 1 : 0))
        .Bind(14, window.scale);
  }
  insert.Bind(15, book.sequence_position);
  return insert.Run();
}

// Orders keys by id, then size, for the std::maps UpdateRemembered builds.
struct KeyLess {
  bool operator()(const BookKey& a, const BookKey& b) const {
    return std::tie(a.book_id, a.file_size) < std::tie(b.book_id, b.file_size);
  }
};

// Takes in the former state file's books, most recent first: their memory,
// and each as a book of the library read in that order.
void TakeInLegacyBooks(sqlite3* db, const std::vector<RememberedBook>& books) {
  // Each taken-in book gets the same `added` time; last_read falls one second per place so the
  // library's order by reading follows the file's.
  const std::int64_t now = NowSeconds();
  const auto count = static_cast<std::int64_t>(books.size());
  for (std::int64_t index = 0; index < count; ++index) {
    const RememberedBook& book = books[static_cast<std::size_t>(index)];
    // The first (most recent) book gets the highest recency: of three books, recencies 3, 2 and 1
    // and last_read now, now-1 and now-2. Its result is not checked.
    WriteRemembered(db, book, count - index);
    // A relative or empty path is remembered but not listed as a library book.
    if (book.path.empty() || book.path[0] != '/') continue;
    // The file is not read now (a thousand books would slow the first
    // start): its size and time are left unknown, so that the next look
    // reads it.
    Statement insert(db,
                     "INSERT OR IGNORE INTO books(path, book_id, file_size, title, added, "
                     "last_read) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, book.path)
        .BindBlob(2, book.key.book_id)
        .Bind(3, static_cast<std::int64_t>(book.key.file_size))
        .Bind(4, book.title.empty() ? FileNameTitle(book.path)
                                    : BookText(book.title, kMaxTitleBytes, false))
        .Bind(5, now)
        .Bind(6, now - index);
    // OR IGNORE leaves a row already at that path as it is.
    insert.Run();
  }
}

}  // namespace

// Owns the connection; sqlite3_close_v2 is a no-op on a null handle, so a failed open still cleans
// up.
struct LibraryDatabase::Impl {
  std::string path;
  sqlite3* db = nullptr;
  Status legacy_problem;

  ~Impl() { sqlite3_close_v2(db); }
  Status Error() const { return DatabaseError(db, path); }
  // Adds or refreshes the book at `file` (absolute), outside any
  // transaction of its own.
  Result<LibraryBook> AddBook(const std::string& file);
  Result<std::optional<LibraryBook>> FindBookWhere(
      const char* condition, const std::function<void(Statement&)>& bind) const;
};

std::string LibraryDatabase::DefaultFile() {
  // Relative XDG or HOME values are passed over; with neither absolute the result is empty, which
  // Open refuses.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/quire/library.sqlite3";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/share/quire/library.sqlite3";
  }
  return {};
}

std::string LibraryDatabase::LegacyStateFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/quire/books.tsv";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/quire/books.tsv";
  return {};
}

Result<std::unique_ptr<LibraryDatabase>> LibraryDatabase::Open(
    const std::string& path, const std::string& given_legacy_file) {
  // The former state file is taken in only for the default library, or when named, so a library
  // opened at another path never imports the user's books.tsv.
  const std::string legacy_state_file =
      given_legacy_file.empty() && path == DefaultFile() ? LegacyStateFile() : given_legacy_file;
  if (path.empty()) return Status::InvalidArgument("No file was given for the library");
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // SQLite would open a FIFO and wait on it.
    return Status::IoError(
        "Cannot use the library \"" + path + "\": " +
        (S_ISDIR(info.st_mode) ? "it is a folder, not a file" : "it is not a regular file"));
  }
  const std::size_t slash = path.find_last_of('/');
  // SQLITE_OPEN_CREATE makes the file but no folders, so the parent chain is made first.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
    return Status::IoError("Cannot make the folder of the library \"" + path +
                           "\": " + std::strerror(errno));
  }
  const int opened =
      sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite may return a handle even when opening fails; the Impl destructor closes it.
  if (opened != SQLITE_OK) return DatabaseError(impl->db, path, opened);
  // Extended codes are turned off so that DatabaseError sees primary codes.
  sqlite3_extended_result_codes(impl->db, 0);
  sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
  sqlite3* db = impl->db;

  // The first read finds a file that is no database.
  Result<int> version = SchemaVersion(db, path);
  if (!version.ok()) return version.status();
  // A newer file is refused before the WAL switch below writes to it.
  if (*version > kSchemaVersion) {
    return Status::Error("The library \"" + path + "\" was made by a newer Quire (its version " +
                         std::to_string(*version) + "; this one knows up to " +
                         std::to_string(kSchemaVersion) + ")");
  }
  {
    // journal_mode answers with a row naming the mode; no row means the switch failed.
    Statement wal(db, "PRAGMA journal_mode=WAL");
    if (wal.Step() != SQLITE_ROW) return impl->Error();
  }
  if (!Execute(db, "PRAGMA foreign_keys=ON") || !Execute(db, "PRAGMA synchronous=NORMAL")) {
    return impl->Error();
  }
  if (*version < kSchemaVersion) {
    Transaction transaction(db);
    if (!transaction.Begin()) return impl->Error();
    // Another process may have migrated it meanwhile.
    version = SchemaVersion(db, path);
    if (!version.ok()) return version.status();
    // The former state is taken in only when this transaction made the schema from nothing, so two
    // processes opening a new library at once take it in only once.
    const bool made = *version == 0;
    for (int step = *version; step < kSchemaVersion; ++step) {
      if (Status status = kMigrations[step](db); !status.ok()) {
        return Status::Error("Cannot bring the library \"" + path + "\" to version " +
                             std::to_string(step + 1) + ": " + status.message());
      }
    }
    if (made && !legacy_state_file.empty()) {
      LegacyBookMemory legacy = ReadLegacyBookMemory(legacy_state_file);
      impl->legacy_problem = std::move(legacy.problem);
      TakeInLegacyBooks(db, legacy.books);
    }
    // The version is stamped in the same transaction as the migrations; a failure rolls both back,
    // leaving the file at its old version for the next Open to retry.
    const std::string set_version = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (!Execute(db, set_version.c_str()) || !transaction.Commit()) return impl->Error();
  }
  return std::unique_ptr<LibraryDatabase>(new LibraryDatabase(std::move(impl)));
}

Result<std::unique_ptr<LibraryDatabase>> LibraryDatabase::OpenSettingAsideDamaged(
    const std::string& path, Status& set_aside) {
  // Set first so that every return leaves it meaningful; it turns to Corruption only when the file
  // was set aside.
  set_aside = Status::Ok();
  auto opened = Open(path);
  if (opened.ok() || !opened.status().IsCorruption()) return opened;
  const std::string aside = path + ".damaged";
  // The WAL and shared-memory files go with the database, so the new library starts with none of
  // their pages; a missing sibling (ENOENT) is no failure.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = path + suffix;
    const std::string to = aside + suffix;
    if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      return Status::IoError(opened.status().message() + "; cannot set it aside as \"" + to +
                             "\": " + std::strerror(errno));
    }
  }
  set_aside = Status::Corruption(opened.status().message() + "; it is kept as \"" + aside +
                                 "\" and a new library was begun");
  // The second Open makes a fresh library; at the default path that fresh library again takes in
  // the former state file.
  return Open(path);
}

LibraryDatabase::LibraryDatabase(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LibraryDatabase::~LibraryDatabase() = default;

const std::string& LibraryDatabase::Path() const {
  return impl_->path;
}

const Status& LibraryDatabase::LegacyProblem() const {
  return impl_->legacy_problem;
}

sqlite3* LibraryDatabase::Handle() const {
  return impl_->db;
}

Result<std::vector<LibraryBook>> LibraryDatabase::Books() const {
  // NOCASE folds ASCII letters only; path and id break ties so the order is the same on every
  // read.
  Statement rows(impl_->db, std::string("SELECT ") + kBookColumns +
                                " FROM books ORDER BY title COLLATE NOCASE, path, id");
  std::vector<LibraryBook> books;
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) books.push_back(BookFromRow(rows));
  if (step != SQLITE_DONE) return impl_->Error();
  return books;
}

Result<std::optional<LibraryBook>> LibraryDatabase::Impl::FindBookWhere(
    const char* condition, const std::function<void(Statement&)>& bind) const {
  // `condition` is spliced into the SQL as it is; values must go through `bind`. Only the first
  // matching row is returned.
  Statement row(db, std::string("SELECT ") + kBookColumns + " FROM books WHERE " + condition);
  bind(row);
  const int step = row.Step();
  if (step == SQLITE_ROW) return std::optional<LibraryBook>(BookFromRow(row));
  if (step != SQLITE_DONE) return Error();
  return std::optional<LibraryBook>();
}

Result<std::optional<LibraryBook>> LibraryDatabase::FindBook(std::int64_t id) const {
  return impl_->FindBookWhere("id = ?1", [id](Statement& row) { row.Bind(1, id); });
}

Result<std::optional<LibraryBook>> LibraryDatabase::FindBookByPath(const std::string& path) const {
  // Normalized the same way AddBook stores paths, so both forms of one file find the same row.
  const std::string absolute = AbsolutePath(path);
  return impl_->FindBookWhere("path = ?1", [&absolute](Statement& row) { row.Bind(1, absolute); });
}

Result<std::string> LibraryDatabase::BookIcon(std::int64_t id) const {
  Statement row(impl_->db, "SELECT icon FROM books WHERE id = ?1");
  row.Bind(1, id);
  const int step = row.Step();
  // An empty string stands both for no such book and for a book without an icon.
  if (step == SQLITE_ROW) return row.Text(0);
  if (step != SQLITE_DONE) return impl_->Error();
  return std::string();
}

Result<LibraryBook> LibraryDatabase::Impl::AddBook(const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    return Status::NotFound("Cannot read \"" + file + "\": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::InvalidArgument("\"" + file + "\" is not a book: " +
                                   (S_ISDIR(info.st_mode) ? "it is a folder" : "it is no file"));
  }
  auto known = FindBookWhere("path = ?1", [&file](Statement& row) { row.Bind(1, file); });
  if (!known.ok()) return known.status();
  const std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // Same size and nanosecond time: the stored row is returned and the file is not read. Rows the
  // legacy take-in made carry modified_ns 0, so their first look always reads them.
  if (*known && (*known)->file_size == static_cast<std::uint64_t>(info.st_size) &&
      (*known)->modified_ns == modified) {
    return std::move(**known);
  }
  auto record = ReadBook(file, info);
  if (!record.ok()) return record.status();
  LibraryBook& book = record->book;
  // A refreshed book keeps when it was added and last read; a new one is added now and is unread
  // (0).
  book.added = *known ? (*known)->added : NowSeconds();
  book.last_read = *known ? (*known)->last_read : 0;
  // The update leaves `added` and `last_read` out of its SET, so the stored values win, and
  // RETURNING gives them with the id in one statement.
  Statement upsert(db,
                   "INSERT INTO books(path, book_id, file_size, modified_ns, title, author, "
                   "about, icon, added, last_read, problem) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                   "ON CONFLICT(path) DO UPDATE SET book_id = ?2, file_size = ?3, "
                   "modified_ns = ?4, title = ?5, author = ?6, about = ?7, icon = ?8, "
                   "problem = ?11 RETURNING id, added, last_read");
  upsert.Bind(1, book.path)
      .BindBlob(2, book.book_id)
      .Bind(3, static_cast<std::int64_t>(book.file_size))
      .Bind(4, book.modified_ns)
      .Bind(5, book.title)
      .Bind(6, book.author)
      .Bind(7, book.about);
  // With no icon, ?8 stays unbound, so a refresh stores NULL over any earlier icon.
  if (!record->icon.empty()) upsert.BindBlob(8, record->icon);
  upsert.Bind(9, book.added).Bind(10, book.last_read).Bind(11, book.problem);
  if (upsert.Step() != SQLITE_ROW) return Error();
  book.id = upsert.Integer(0);
  book.added = upsert.Integer(1);
  book.last_read = upsert.Integer(2);
  // The second step takes the RETURNING statement to its end; the row is written only once the
  // statement completes.
  if (upsert.Step() != SQLITE_DONE) return Error();
  return std::move(book);
}

Result<LibraryBook> LibraryDatabase::AddBook(const std::string& path) {
  return impl_->AddBook(AbsolutePath(path));
}

Status LibraryDatabase::RemoveBook(std::int64_t id) {
  // Removing an id that is not there is no error.
  Statement remove(impl_->db, "DELETE FROM books WHERE id = ?1");
  remove.Bind(1, id);
  return remove.Run() ? Status::Ok() : impl_->Error();
}

Status LibraryDatabase::MarkRead(const std::string& path) {
  // The book is added or refreshed first so that it has a row; the two statements run in no shared
  // transaction.
  auto book = impl_->AddBook(AbsolutePath(path));
  if (!book.ok()) return book.status();
  Statement mark(impl_->db, "UPDATE books SET last_read = ?1 WHERE id = ?2");
  mark.Bind(1, NowSeconds()).Bind(2, book->id);
  return mark.Run() ? Status::Ok() : impl_->Error();
}

Result<std::vector<RememberedBook>> LibraryDatabase::RememberedBooks() const {
  // Rows past the limit may stay stored; they are just not returned.
  Statement rows(impl_->db, std::string("SELECT ") + kRememberedColumns +
                                " FROM remembered ORDER BY recency DESC LIMIT " +
                                std::to_string(kMaxRememberedBooks));
  std::vector<RememberedBook> books;
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) books.push_back(RememberedFromRow(rows));
  if (step != SQLITE_DONE) return impl_->Error();
  return books;
}

Status LibraryDatabase::UpdateRemembered(
    const std::function<void(std::vector<RememberedBook>&)>& change) {
  sqlite3* db = impl_->db;
  Transaction transaction(db);
  // BEGIN IMMEDIATE takes the write lock before the read, so no other connection changes the rows
  // between this read and the write.
  if (!transaction.Begin()) return impl_->Error();
  // What is there now, with each book's recency.
  std::map<BookKey, std::pair<RememberedBook, std::int64_t>, KeyLess> before;
  std::vector<RememberedBook> books;
  {
    Statement rows(
        db, std::string("SELECT ") + kRememberedColumns + " FROM remembered ORDER BY recency DESC");
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
      RememberedBook book = RememberedFromRow(rows);
      before.emplace(book.key, std::make_pair(book, rows.Integer(2)));
      // The caller sees at most the limit, but `before` holds every row, so rows past the limit
      // are deleted below.
      if (books.size() < kMaxRememberedBooks) books.push_back(std::move(book));
    }
    if (step != SQLITE_DONE) return impl_->Error();
  }
  change(books);
  // Duplicates and books past the limit go, the first kept.
  std::map<BookKey, bool, KeyLess> seen;
  // The first occurrence of a key stays, later ones go.
  std::erase_if(
      books, [&seen](const RememberedBook& book) { return !seen.emplace(book.key, true).second; });
  if (books.size() > kMaxRememberedBooks) books.resize(kMaxRememberedBooks);

  // Recencies rising from the least recent up, each book keeping its own
  // where the order allows: moving one book to the front writes one row.
  std::vector<const RememberedBook*> written;
  std::int64_t previous = 0;
  // Walking from the least recent, each book keeps its old recency when its content is unchanged
  // and that recency still exceeds the one below it. Stored A=3, B=2, C=1 with C moved to the
  // front: B keeps 2, A keeps 3, C gets 4, and one row is written.
  for (auto book = books.rbegin(); book != books.rend(); ++book) {
    const auto old = before.find(book->key);
    std::int64_t recency = previous + 1;
    bool same = false;
    if (old != before.end()) {
      // Both the content, compared with ==, and the place must be unchanged for the row to be
      // skipped.
      same = old->second.first == *book && old->second.second > previous;
      if (same) recency = old->second.second;
      // What remains in `before` after the walk are books the new list dropped.
      before.erase(old);
    }
    previous = recency;
    if (same) continue;
    if (!WriteRemembered(db, *book, recency)) return impl_->Error();
    written.push_back(&*book);
  }
  for (const auto& [key, gone] : before) {
    Statement remove(db, "DELETE FROM remembered WHERE book_id = ?1 AND file_size = ?2");
    remove.BindBlob(1, key.book_id).Bind(2, static_cast<std::int64_t>(key.file_size));
    if (!remove.Run()) return impl_->Error();
  }
  // A remembered book is a book read: the library lists it. A path that is
  // no book any more (or none yet) stays out.
  for (const RememberedBook* book : written) {
    // Only books written now are added; a relative path stays out.
    if (book->path.empty() || book->path[0] != '/') continue;
    auto added = impl_->AddBook(AbsolutePath(book->path));
    // A path that is no book, or is gone, is skipped and its error dropped; the remembered row
    // still stands.
    if (!added.ok()) continue;
    Statement mark(db, "UPDATE books SET last_read = ?1 WHERE id = ?2");
    mark.Bind(1, NowSeconds()).Bind(2, added->id);
    if (!mark.Run()) return impl_->Error();
  }
  // Remembered rows, deletions and library rows are committed together, or the destructor rolls
  // them all back.
  return transaction.Commit() ? Status::Ok() : impl_->Error();
}

Result<std::vector<std::string>> LibraryDatabase::WatchedFolders() const {
  Statement rows(impl_->db, "SELECT path FROM watched_folders ORDER BY path");
  std::vector<std::string> folders;
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) folders.push_back(rows.Text(0));
  if (step != SQLITE_DONE) return impl_->Error();
  return folders;
}

Status LibraryDatabase::AddWatchedFolder(const std::string& path) {
  Statement insert(impl_->db, "INSERT OR IGNORE INTO watched_folders(path) VALUES(?1)");
  // OR IGNORE makes adding a folder twice no error; the path is normalized so "/x/" and "/x" are
  // one folder.
  insert.Bind(1, AbsolutePath(path));
  return insert.Run() ? Status::Ok() : impl_->Error();
}

Status LibraryDatabase::RemoveWatchedFolder(const std::string& path) {
  Statement remove(impl_->db, "DELETE FROM watched_folders WHERE path = ?1");
  // Normalized as when added, so the given path matches the stored one.
  remove.Bind(1, AbsolutePath(path));
  return remove.Run() ? Status::Ok() : impl_->Error();
}

}  // namespace quire
