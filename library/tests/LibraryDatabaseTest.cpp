// LibraryDatabase: what it keeps of a book (texts decoded and bounded, the
// icon as PNG), damaged books and files that are no books, refreshing a
// changed book, removing and marking read, watched folders, the schema's
// version and the databases it refuses, the former books.tsv taken in, and
// the database as SQLite's own shell sees it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "library/LibraryDatabase.h"
#include "library/tests/LibraryTestFolder.h"
#include "picture/Picture.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using testing::LibraryTestFolder;

const std::string kFixtures = std::string(QUIRE_TEST_DATA_DIR) + "/thumbnail/";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if ((byte >= 0x80 && byte < 0xC2) || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

class LibraryDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = LibraryDatabase::Open(files_.Path("data/quire/library.sqlite3"));
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    library_ = std::move(opened).value();
  }

  LibraryTestFolder files_;
  std::unique_ptr<LibraryDatabase> library_;
};

TEST_F(LibraryDatabaseTest, KeepsABooksTextsAsPlainUtf8) {
  BookSettings settings;
  settings.BookId = std::string("ID\0\xFF", 4);
  settings.Title = "  Caf\xE9 \x93quoted\x94\r\n\tbook\x01  ";
  settings.HolderName = "Ann \xC6lfric";
  settings.CreatorName = "the tool";  // not the author
  settings.AboutText = "First line\r\nSecond \xE9t\xE9\rThird";
  settings.AboutLinkText1 = "http://example.org/";
  settings.AboutLinkText2 = "";
  const std::string path = files_.Put("books/one.exe", LibraryTestFolder::BookBytes(settings));

  const std::int64_t before = Now();
  auto added = library_->AddBook(path);
  ASSERT_TRUE(added.ok()) << added.status().message();
  EXPECT_GT(added->id, 0);
  EXPECT_EQ(added->path, path);
  EXPECT_EQ(added->book_id, settings.BookId);
  EXPECT_EQ(added->file_size, fs::file_size(path));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(added->modified_ns, info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec);
  EXPECT_EQ(added->title, "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D  book");
  EXPECT_EQ(added->author, "Ann \xC3\x86lfric");
  EXPECT_EQ(added->about, "First line\nSecond \xC3\xA9t\xC3\xA9\nThird\nhttp://example.org/");
  EXPECT_GE(added->added, before);
  EXPECT_EQ(added->last_read, 0);
  EXPECT_EQ(added->problem, "");
  // As stored: found by id and by a relative path alike.
  EXPECT_EQ(library_->FindBook(added->id).value(), *added);
  const fs::path working = fs::current_path();
  fs::current_path(files_.folder());
  EXPECT_EQ(library_->FindBookByPath("books/../books/one.exe").value(), *added);
  fs::current_path(working);
  EXPECT_EQ(library_->Books().value(), std::vector<LibraryBook>{*added});
  // This book has no icon.
  EXPECT_EQ(library_->BookIcon(added->id).value(), "");

  // No title: the file's name.
  const std::string untitled = files_.Book("books/untitled book.exe", "");
  EXPECT_EQ(library_->AddBook(untitled).value().title, "untitled book.exe");
}

// A hostile book's texts cost a bounded amount: cut to the library's
// limits, at a character's start, and still UTF-8.
TEST_F(LibraryDatabaseTest, ABooksTextsAreBounded) {
  BookSettings settings;
  settings.Title = std::string(1 << 20, '\xE9');  // each two bytes in UTF-8
  settings.HolderName = std::string(1 << 20, 'a');
  settings.AboutText = std::string(1 << 20, '\n') + std::string(1 << 20, '\x80');
  settings.AboutLinkText1 = std::string(1 << 20, 'b');
  settings.BookId = std::string(1 << 20, 'I');
  const std::string path = files_.Put("huge.exe", LibraryTestFolder::BookBytes(settings));
  auto added = library_->AddBook(path);
  ASSERT_TRUE(added.ok()) << added.status().message();
  EXPECT_LE(added->title.size(), 1024u);
  EXPECT_GE(added->title.size(), 1000u);
  EXPECT_LE(added->author.size(), 1024u);
  EXPECT_LE(added->about.size(), 16u * 1024);
  EXPECT_LE(added->book_id.size(), 1024u);
  for (const std::string* text : {&added->title, &added->author, &added->about}) {
    EXPECT_TRUE(IsValidUtf8(*text));
  }
  EXPECT_EQ(library_->FindBook(added->id).value(), *added);
}

// A book executable that cannot be read is kept with its problem (and its
// cover); a file that is no book is refused, naming it.
TEST_F(LibraryDatabaseTest, DamagedBooksAreKeptAndOtherFilesRefused) {
  const std::string book = LibraryTestFolder::BookBytes(BookSettings{});
  const std::string cut = files_.Put("cut.exe", book.substr(0, 3000));
  auto damaged = library_->AddBook(cut);
  ASSERT_TRUE(damaged.ok()) << damaged.status().message();
  EXPECT_NE(damaged->problem.find("damaged"), std::string::npos) << damaged->problem;
  EXPECT_EQ(damaged->title, "cut.exe");

  // The fixture's resource EBOOK holds a few bytes, no settings; its icon
  // is the cover, its largest image no larger than 256 pixels (yellow).
  fs::copy_file(kFixtures + "icon-book.exe", files_.Path("icon-book.exe"));
  auto with_icon = library_->AddBook(files_.Path("icon-book.exe"));
  ASSERT_TRUE(with_icon.ok()) << with_icon.status().message();
  EXPECT_NE(with_icon->problem, "");
  const std::string png = library_->BookIcon(with_icon->id).value();
  auto icon = picture::DecodePng(png);
  ASSERT_TRUE(icon.ok()) << icon.status().message();
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4], 255);      // red
  EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 1], 255);  // green
  EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 2], 0);    // blue

  struct Case {
    const char* why;
    std::string path;
    bool invalid;  // IsInvalidArgument; else IsNotFound
    std::string message;
  };
  fs::create_directory(files_.Path("a-folder"));
  const Case kCases[] = {
      {"text", files_.Put("notes.txt", "MZ... EBOOK"), true,
       "\"" + files_.Path("notes.txt") + "\" is not a book: "},
      {"a program", kFixtures + "icon-program.exe", true,
       "\"" + kFixtures + "icon-program.exe\" is not a book: Resource EBOOK not found"},
      {"empty", files_.Put("empty.exe", ""), true, "\"" + files_.Path("empty.exe") + "\""},
      {"a folder", files_.Path("a-folder"), true,
       "\"" + files_.Path("a-folder") + "\" is not a book: it is a folder"},
      {"missing", files_.Path("missing.exe"), false,
       "Cannot read \"" + files_.Path("missing.exe") + "\": No such file or directory"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    auto refused = library_->AddBook(row.path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().IsInvalidArgument(), row.invalid);
    EXPECT_EQ(refused.status().IsNotFound(), !row.invalid);
    EXPECT_EQ(refused.status().message().rfind(row.message, 0), 0u) << refused.status().message();
  }
  EXPECT_EQ(library_->Books().value().size(), 2u);
}

// Adding a book again reads it again only when its size or time changed;
// it keeps its id, when it was added and when it was last read.
TEST_F(LibraryDatabaseTest, AChangedBookIsRefreshedInPlace) {
  const std::string path = files_.Book("book.exe", "First title");
  const LibraryBook first = library_->AddBook(path).value();
  ASSERT_TRUE(library_->MarkRead(path).ok());
  const LibraryBook read = library_->FindBook(first.id).value().value();
  EXPECT_GE(read.last_read, first.added);

  // Same size and time: the stored record, even if the bytes differ.
  const auto time = fs::last_write_time(path);
  std::string bytes = LibraryTestFolder::Read(path);
  const std::string renamed = files_.Book("book.exe", "Other title");
  ASSERT_EQ(fs::file_size(renamed), bytes.size());
  fs::last_write_time(path, time);
  EXPECT_EQ(library_->AddBook(path).value(), read);

  fs::last_write_time(path, time + std::chrono::seconds(5));
  const LibraryBook refreshed = library_->AddBook(path).value();
  EXPECT_EQ(refreshed.id, first.id);
  EXPECT_EQ(refreshed.title, "Other title");
  EXPECT_EQ(refreshed.added, first.added);
  EXPECT_EQ(refreshed.last_read, read.last_read);
  EXPECT_NE(refreshed.modified_ns, first.modified_ns);

  // Damaged now: the problem is kept, the old title goes with the rest.
  files_.Put("book.exe", bytes.substr(0, 3000));
  const LibraryBook broken = library_->AddBook(path).value();
  EXPECT_EQ(broken.id, first.id);
  EXPECT_NE(broken.problem, "");
  EXPECT_EQ(broken.title, "book.exe");

  ASSERT_TRUE(library_->RemoveBook(first.id).ok());
  EXPECT_EQ(library_->FindBook(first.id).value(), std::nullopt);
  EXPECT_TRUE(fs::exists(path));  // the file stays
  EXPECT_TRUE(library_->Books().value().empty());
}

TEST_F(LibraryDatabaseTest, MarkingReadAddsTheBookAndRememberingMarksIt) {
  const std::string path = files_.Book("read.exe", "Read");
  const std::int64_t before = Now();
  ASSERT_TRUE(library_->MarkRead(path).ok());
  const LibraryBook marked = library_->FindBookByPath(path).value().value();
  EXPECT_GE(marked.last_read, before);
  EXPECT_TRUE(library_->MarkRead(files_.Put("no-book.txt", "text")).IsInvalidArgument());

  // A remembered book is a book of the library; a path that is no book is
  // remembered all the same and stays out of it.
  const std::string other = files_.Book("other.exe", "Other");
  ASSERT_TRUE(library_
                  ->UpdateRemembered([&other](std::vector<RememberedBook>& books) {
                    RememberedBook book;
                    book.key = {"ID-other.exe", fs::file_size(other)};
                    book.path = other;
                    books.insert(books.begin(), book);
                    book.key = {"gone", 1};
                    book.path = "/no/such/book.exe";
                    books.push_back(book);
                  })
                  .ok());
  EXPECT_EQ(library_->RememberedBooks().value().size(), 2u);
  auto remembered = library_->FindBookByPath(other).value();
  ASSERT_TRUE(remembered.has_value());
  EXPECT_EQ(remembered->title, "Other");
  EXPECT_GE(remembered->last_read, before);
  EXPECT_EQ(library_->Books().value().size(), 2u);
}

TEST_F(LibraryDatabaseTest, WatchedFoldersAreKeptOnceEach) {
  ASSERT_TRUE(library_->AddWatchedFolder("/books/b").ok());
  ASSERT_TRUE(library_->AddWatchedFolder("/books/a/").ok());
  ASSERT_TRUE(library_->AddWatchedFolder("/books/b/./").ok());
  EXPECT_EQ(library_->WatchedFolders().value(), (std::vector<std::string>{"/books/a", "/books/b"}));
  ASSERT_TRUE(library_->RemoveWatchedFolder("/books/a").ok());
  ASSERT_TRUE(library_->RemoveWatchedFolder("/not/watched").ok());
  EXPECT_EQ(library_->WatchedFolders().value(), (std::vector<std::string>{"/books/b"}));
}

// The database as made: its folder private, WAL, version 1, and whole by
// SQLite's own check (its shell, when installed); a second connection sees
// what the first wrote.
TEST_F(LibraryDatabaseTest, TheDatabaseIsWholeAndShared) {
  const std::string file = files_.Path("data/quire/library.sqlite3");
  struct stat info {};
  ASSERT_EQ(stat(files_.Path("data").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const LibraryBook book = library_->AddBook(files_.Book("book.exe")).value();
  auto second = LibraryDatabase::Open(file);
  ASSERT_TRUE(second.ok()) << second.status().message();
  EXPECT_EQ((*second)->FindBook(book.id).value(), book);

  if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 is not installed";
  const std::string command = "/usr/bin/sqlite3 '" + file +
                              "' 'PRAGMA integrity_check; PRAGMA journal_mode; "
                              "PRAGMA user_version; SELECT title FROM books;' 2>&1";
  FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, shell) != nullptr) out += buffer;
  EXPECT_EQ(pclose(shell), 0);
  EXPECT_EQ(out, "ok\nwal\n1\nA book\n");
}

TEST(LibraryDatabaseOpenTest, RefusesWhatItCannotUseNamingTheFile) {
  LibraryTestFolder files;
  const std::string newer = files.Path("newer.sqlite3");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version=7", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }
  files.Put("text.sqlite3", std::string(200, 'x'));
  fs::create_directory(files.Path("folder.sqlite3"));
  files.Put("blocked", "a file");
  struct Case {
    const char* why;
    std::string path;
    std::string message;
  };
  const Case kCases[] = {
      {"a newer schema", newer,
       "The library \"" + newer +
           "\" was made by a newer Quire (its version 7; this one knows "
           "up to 1)"},
      {"no database", files.Path("text.sqlite3"),
       "The library \"" + files.Path("text.sqlite3") + "\" is damaged (file is not a database)"},
      {"a folder", files.Path("folder.sqlite3"),
       "Cannot use the library \"" + files.Path("folder.sqlite3") +
           "\": it is a folder, not a file"},
      {"its folder's place taken", files.Path("blocked/library.sqlite3"),
       "Cannot make the folder of the library \"" + files.Path("blocked/library.sqlite3") +
           "\": Not a directory"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    auto opened = LibraryDatabase::Open(row.path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.status().message(), row.message);
  }
  EXPECT_EQ(LibraryTestFolder::Read(files.Path("text.sqlite3")), std::string(200, 'x'));
}

// The former state file's books become books of the library, read in its
// order, their files not read until the next look; a second database made
// from it is the same.
TEST(LibraryDatabaseOpenTest, TakesInTheFormerStateFilesBooks) {
  LibraryTestFolder files;
  const std::string book = files.Book("real.exe", "Real title");
  const std::string legacy = files.Put("books.tsv",
                                       "quire-book-memory 2\n"
                                       "R\t" +
                                           std::to_string(fs::file_size(book)) + "\t" + book +
                                           "\tOld title\tbook/a.htm\t\t\t\t\t\t\t\t\t\n"
                                           "junk line\n"
                                           "G\t5\t/gone/book.exe\tGone\t\t\t\t\t\t\t\t\t\t\n"
                                           "N\t5\trelative.exe\tNo path\t\t\t\t\t\t\t\t\t\t\n");
  auto opened = LibraryDatabase::Open(files.Path("library.sqlite3"), legacy);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  LibraryDatabase& library = **opened;
  EXPECT_TRUE(library.LegacyProblem().IsCorruption());
  EXPECT_NE(library.LegacyProblem().message().find("line 3 is damaged"), std::string::npos);
  EXPECT_EQ(library.RememberedBooks().value().size(), 3u);
  const std::vector<LibraryBook> books = library.Books().value();
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].path, "/gone/book.exe");
  EXPECT_EQ(books[0].title, "Gone");
  EXPECT_EQ(books[1].path, book);
  EXPECT_EQ(books[1].title, "Old title");
  EXPECT_GT(books[1].last_read, books[0].last_read);  // read more recently
  // The next look reads the book itself.
  EXPECT_EQ(library.AddBook(book).value().title, "Real title");

  // Taken in once: a database that exists takes in nothing.
  opened->reset();
  auto again = LibraryDatabase::Open(files.Path("library.sqlite3"),
                                     files.Put("other.tsv",
                                               "quire-book-memory 2\n"
                                               "X\t1\t/x.exe\tX\t\t\t\t\t\t\t\t\t\t\n"));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE((*again)->LegacyProblem().ok());
  EXPECT_EQ((*again)->RememberedBooks().value().size(), 3u);
}

}  // namespace
}  // namespace quire
