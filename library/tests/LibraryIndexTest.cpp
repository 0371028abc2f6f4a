// The library's index and search across books: for every book, the hits
// are exactly those of the book's own search (`quire-tool search`, run as a
// program), whether the index answers, the books are scanned (short
// phrases, books not indexed yet, books changed since), and the index
// follows the library as books come, change and go.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "container/BookWriter.h"
#include "library/LibraryIndex.h"
#include "library/LibrarySearchText.h"
#include "support/TabFields.h"
#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

StoredFile File(std::string name, std::string content, std::string search_mark = "*") {
  return StoredFile{std::move(name), std::move(content), std::move(search_mark), "*", ""};
}

std::string HitLines(const LibraryBookHits& book) {
  std::string lines;
  for (const LibraryHit& hit : book.hits) {
    lines += EscapeTabField(hit.shown) + '\t' + EscapeTabField(hit.page_name) + '\n';
  }
  return lines;
}

class LibraryIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    books_ = runner_.folder() / "books";
    fs::create_directories(books_);
    // Movies the reader cores write go under the scratch folder.
    fs::create_directories(runner_.folder() / "tmp");
    setenv("TMPDIR", (runner_.folder() / "tmp").c_str(), 1);
    auto library = LibraryDatabase::Open((runner_.folder() / "library.sqlite3").string());
    ASSERT_TRUE(library.ok()) << library.status().message();
    library_ = std::move(library).value();
    auto index = LibraryIndex::Open(*library_);
    ASSERT_TRUE(index.ok()) << index.status().message();
    index_ = std::move(index).value();
  }
  void TearDown() override {
    index_.reset();
    library_.reset();
    unsetenv("TMPDIR");
  }

  std::string WriteBook(const std::string& name, const std::vector<StoredFile>& files,
                        const std::string& book_id = "0123456789ABCDEF") {
    BookSettings settings;
    settings.BookId = book_id;
    settings.PageVariables = {"season=Spring"};
    auto bytes = BuildBookExecutable(files, settings);
    if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
    const fs::path path = books_ / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
    return path.string();
  }

  LibraryBook Add(const std::string& path) {
    auto book = library_->AddBook(path);
    if (!book.ok()) throw std::runtime_error(book.status().message());
    return *book;
  }

  // The library's hits for `phrase`, as lines by book path.
  std::map<std::string, std::string> LibraryLines(const std::string& phrase) {
    auto found = index_->Search(phrase);
    if (!found.ok()) throw std::runtime_error(found.status().message());
    std::map<std::string, std::string> lines;
    for (const LibraryBookHits& book : *found) {
      EXPECT_FALSE(book.hits.empty()) << book.book.path;
      lines[book.book.path] = HitLines(book);
    }
    return lines;
  }

  // For every book, the library's lines equal `quire-tool search`'s.
  void ExpectSameAsEachBook(const std::vector<std::string>& paths,
                            const std::vector<std::string>& phrases) {
    for (const std::string& phrase : phrases) {
      SCOPED_TRACE("phrase \"" + phrase + "\"");
      const std::map<std::string, std::string> library = LibraryLines(phrase);
      for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto cached = own_lines_.find({path, phrase});
        const tool::testing::ToolOutput& own = cached != own_lines_.end()
                                                   ? cached->second
                                                   : own_lines_[{path, phrase}] =
                                                         runner_.Run({"search", path, phrase});
        ASSERT_EQ(own.status, 0) << own.err;
        const auto found = library.find(path);
        EXPECT_EQ(found == library.end() ? std::string() : found->second, own.out);
      }
    }
  }

  std::int64_t Count(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(library_->Handle(), sql, -1, &statement, nullptr), SQLITE_OK);
    std::int64_t count = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
  }

  IndexProgress UpdateIndex(const std::atomic<bool>* stop = nullptr,
                            std::function<void(const IndexProgress&)> also = {}) {
    IndexProgress last;
    const Status updated = index_->Update(
        [&](const IndexProgress& progress) {
          last = progress;
          if (also) also(progress);
        },
        stop);
    EXPECT_TRUE(updated.ok()) << updated.message();
    return last;
  }

  tool::testing::ToolRunner runner_;
  // What `quire-tool search BOOK PHRASE` printed, by book and phrase.
  std::map<std::pair<std::string, std::string>, tool::testing::ToolOutput> own_lines_;
  fs::path books_;
  std::unique_ptr<LibraryDatabase> library_;
  std::unique_ptr<LibraryIndex> index_;
};

// Books whose pages are in Windows-1252 and in UTF-8, with markup inside
// words, page variables, a plain text file, a page left out of the search
// and a movie.
std::vector<StoredFile> WesternBook() {
  return {
      File("book/index.htm",
           "<html><head><title>Caf\xE9 Contents</title></head>"
           "<body><p>The caf\xE9 by the river in <%season%>. CR\xC8ME br\xFBl\xE9"
           "e</p><p>Chap<b>ter</b> one &eacute;t&eacute;</p></body></html>"),
      File("book/caf\xE9.htm",
           "<title>\xC9t\xE9\r\n  notes</title><p>\xE9t\xE9 \xC9T\xC9 na\xEFve river-side</p>"),
      File("book/tags.htm", "<title>Tags</title>a<i>b</i>c a < b > c x<y z"),
      File("book/notes.txt", "Plain notes: river <b>bold</b> caf\xE9"),
      File("book/hidden.htm", "<title>Hidden</title>river caf\xE9", ""),
      File("book/clip.swf", "FWS movie river"),
      File("book/movie.htm", "<title>Movie</title><param name=movie value=clip.swf>river film"),
  };
}

std::vector<StoredFile> Utf8Book() {
  return {
      File("book/a.htm",
           "<html><head><meta charset=\"utf-8\"><title>Cr\xC3\xA8me \xC3\xA9t\xC3\xA9</title>"
           "</head><body>Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
           "e by the river, \xC3\xA9t\xC3\xA9 "
           "&amp; caf\xC3\xA9</body></html>"),
      File("book/b.htm", "<title>Plain</title>No declaration: na\xC3\xAFve river caf\xC3\xA9"),
      File("book/c.htm", "<title>  </title>RIVER \xE2\x80\x94 dash"),
  };
}

// Pages enough for the index to hold them in several chunks; each page's
// text ends where the next one's begins.
std::vector<StoredFile> LargeBook() {
  std::vector<StoredFile> files;
  std::string filler;
  while (filler.size() < 60000) filler += "lorem ipsum dolor ";
  for (int page = 0; page < 40; ++page) {
    files.push_back(File("book/page" + std::to_string(page) + ".htm",
                         "<title>Page " + std::to_string(page) + "</title>start" + filler +
                             (page % 7 == 3 ? "river" : "") + "finish"));
  }
  return files;
}

TEST_F(LibraryIndexTest, HitsEqualEachBooksOwnSearch) {
  const std::string sample = std::string(QUIRE_BINARY_DIR) + "/samples/sample-book.exe";
  ASSERT_TRUE(fs::exists(sample));
  const std::string western = WriteBook("western.exe", WesternBook());
  const std::string utf8 = WriteBook("utf8.exe", Utf8Book(), "FEDCBA9876543210");
  const std::string large = WriteBook("large.exe", LargeBook(), "AAAABBBBCCCCDDDD");
  for (const std::string& path : {sample, western, utf8, large}) Add(path);
  const std::vector<std::string> paths = {sample, western, utf8, large};
  const std::vector<std::string> phrases = {
      "river",                       // in every book, every kind of page
      "RIVER",                       // ASCII letters caseless
      "caf\xC3\xA9",                 // typed é: the Windows-1252 byte, not UTF-8's
      "caf\xC3\x83\xC2\xA9",         // typed Ã©: UTF-8's é read as Windows-1252
      "\xC3\xA9t\xC3\xA9",           // é is not É: only ASCII letters are caseless
      "\xC3\x89T\xC3\x89",           //
      "cr\xC3\x88me",                // È in the page, È typed
      "caf&eacute;",                 // a character reference is text as written
      "chapter one",                 // across markup
      "abc",                         // tags removed leave the letters joined
      "a < b > c",                   // a "<" that opens no tag is text
      "x<y z",                       //
      "spring",                      // a page variable as served
      "film",                        // the page naming a movie
      "e",                           // one letter: scanned
      "\xC3\xA9",                    // one accented letter: scanned
      "re",                          // two: scanned
      " \xE2\x80\x94",               // a character Windows-1252 has (the dash)
      "\xCE\xA9",                    // a character it lacks: nothing anywhere
      "no such phrase in any book",  //
      "riverfinish",                 // in a few pages of the large book
      "finishstart",                 // across two pages of the large book: in none
  };
  ExpectSameAsEachBook(paths, phrases);  // not indexed: every book scanned
  EXPECT_EQ(LibraryLines("river").size(), 4u);
  UpdateIndex();
  ExpectSameAsEachBook(paths, phrases);  // indexed
  EXPECT_EQ(LibraryLines("river").size(), 4u);
  EXPECT_GT(Count("SELECT count(*) FROM search_text"), 2) << "the large book in chunks";
}

TEST_F(LibraryIndexTest, SnippetsShowTheMatchInThePagesText) {
  struct Case {
    const char* why;
    std::string page;
    PageKind kind;
    std::string phrase;  // lower-cased, in the book's code page
    std::string snippet;
    std::string match;
  };
  const std::string long_text(300, 'x');
  const Case kCases[] = {
      {"white space collapsed, tags gone, the match as the page writes it",
       "<p>The \r\n\t  <b>River</b>\nflows</p>", PageKind::kHtml, "river", "The River flows",
       "River"},
      {"references decoded in a declared character set",
       "<meta charset=windows-1252>Caf&eacute; owners", PageKind::kHtml, "owners",
       "Caf\xC3\xA9 owners", "owners"},
      {"a Windows-1252 page's accented match in UTF-8", "caf\xE9 noir", PageKind::kHtml, "\xE9",
       "caf\xC3\xA9 noir", "\xC3\xA9"},
      {"a UTF-8 page",
       "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e",
       PageKind::kHtml, "br\xC3\xBB",
       "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e",
       "br\xC3\xBB"},
      {"plain text keeps what looks like markup", "a <b>bold</b> &amp; word", PageKind::kOtherText,
       "word", "a <b>bold</b> &amp; word", "word"},
      {"a match within white space is one space", "one  \n two", PageKind::kHtml, "one  \n two",
       "one two", "one two"},
      {"a space where a block's tag was, none where an inline one was",
       "<p>alpha</p><p>be<b>ta</b></p>gamma", PageKind::kHtml, "beta", "alpha beta gamma", "beta"},
      {"far text cut", long_text + " before match after " + long_text, PageKind::kHtml, "match", "",
       "match"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const PageSnippet snippet = SnippetAround(row.page, row.kind, row.phrase);
    ASSERT_LE(snippet.match_begin + snippet.match_length, snippet.text.size());
    EXPECT_EQ(snippet.text.substr(snippet.match_begin, snippet.match_length), row.match);
    if (!row.snippet.empty()) {
      EXPECT_EQ(snippet.text, row.snippet);
    } else {
      EXPECT_LT(snippet.text.size(), 300u);
      EXPECT_NE(snippet.text.find("before match after"), std::string::npos);
    }
  }
}

TEST_F(LibraryIndexTest, HitsCarryTheirPageAndSnippet) {
  const LibraryBook book = Add(WriteBook("western.exe", WesternBook()));
  UpdateIndex();
  auto found = index_->Search("CR\xC3\x88ME");
  ASSERT_TRUE(found.ok()) << found.status().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].book, book);
  ASSERT_EQ((*found)[0].hits.size(), 1u);
  const LibraryHit& hit = (*found)[0].hits[0];
  EXPECT_EQ(hit.position, 0u);
  EXPECT_EQ(hit.page_name, "book/index.htm");
  EXPECT_EQ(hit.shown, "Caf\xC3\xA9 Contents");
  EXPECT_EQ(hit.snippet,
            "Caf\xC3\xA9 Contents The caf\xC3\xA9 by the river in Spring. CR\xC3\x88ME "
            "br\xC3\xBBl\xC3\xA9"
            "e Chapter one \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(hit.snippet.substr(hit.match_begin, hit.match_length), "CR\xC3\x88ME");
}

TEST_F(LibraryIndexTest, FollowsBooksThatComeChangeAndGo) {
  const std::string first = WriteBook("first.exe", {File("a.htm", "<title>A</title>alpha words")});
  const std::string second =
      WriteBook("second.exe", {File("b.htm", "<title>B</title>beta words")}, "1111111111111111");
  Add(first);
  const LibraryBook second_book = Add(second);
  EXPECT_EQ(UpdateIndex().books_total, 2u);
  EXPECT_EQ(UpdateIndex().books_total, 0u) << "nothing changed, nothing indexed";
  EXPECT_EQ(LibraryLines("words").size(), 2u);
  // The index is what answers: a page whose indexed text lacks the phrase
  // is not looked at (the book's unchanged, so the index is trusted).
  ASSERT_EQ(sqlite3_exec(library_->Handle(),
                         "UPDATE search_text SET text = CAST('other' AS BLOB) WHERE rowid = "
                         "(SELECT min(rowid) FROM search_text)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(LibraryLines("words").size(), 1u);

  // Changed on disk and not indexed again yet: the book is scanned as it is.
  WriteBook("first.exe", {File("a.htm", "<title>A</title>gamma phrase, longer now")});
  EXPECT_EQ(LibraryLines("alpha").size(), 0u);
  EXPECT_EQ(LibraryLines("gamma phrase").count(first), 1u);
  EXPECT_EQ(UpdateIndex().books_total, 1u);
  EXPECT_EQ(LibraryLines("gamma phrase").count(first), 1u);
  EXPECT_EQ(LibraryLines("alpha").size(), 0u);

  // Removed from the library: its pages are forgotten.
  ASSERT_TRUE(library_->RemoveBook(second_book.id).ok());
  EXPECT_EQ(LibraryLines("beta").size(), 0u);
  UpdateIndex();
  EXPECT_EQ(Count("SELECT count(*) FROM search_books"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM search_pages"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM search_text"), 1);

  // Everything again.
  ASSERT_TRUE(index_->Rebuild().ok());
  EXPECT_EQ(Count("SELECT count(*) FROM search_books"), 1);
  EXPECT_EQ(LibraryLines("gamma phrase").count(first), 1u);
}

TEST_F(LibraryIndexTest, StopEndsThePassAfterTheCurrentBook) {
  for (const char* name : {"one.exe", "two.exe", "three.exe"}) {
    Add(WriteBook(name, {File("a.htm", std::string("<title>T</title>shared ") + name)}));
  }
  std::atomic<bool> stop = false;
  const IndexProgress stopped = UpdateIndex(&stop, [&](const IndexProgress&) { stop.store(true); });
  EXPECT_EQ(stopped.books_done, 1u);
  EXPECT_EQ(stopped.books_total, 3u);
  // The book not indexed yet is still found, by scanning.
  EXPECT_EQ(LibraryLines("shared").size(), 3u);
  const IndexProgress resumed = UpdateIndex();
  EXPECT_EQ(resumed.books_total, 2u);
  EXPECT_EQ(resumed.books_done, 2u);
  EXPECT_GT(resumed.text_bytes, 0u);
}

TEST_F(LibraryIndexTest, WritesNothingButTheDatabase) {
  const std::string path = WriteBook("western.exe", WesternBook());
  Add(path);
  const LibraryBook damaged = Add(WriteBook("damaged.exe", WesternBook(), "2222222222222222"));
  // Cut short after it was added: it can no longer be opened.
  fs::resize_file(damaged.path, fs::file_size(damaged.path) / 2);
  UpdateIndex();
  EXPECT_EQ(LibraryLines("film").size(), 1u);
  EXPECT_EQ(LibraryLines("fi").size(), 1u);
  index_.reset();
  std::vector<std::string> in_books;
  for (const auto& entry : fs::recursive_directory_iterator(books_)) {
    in_books.push_back(entry.path().filename().string());
  }
  std::sort(in_books.begin(), in_books.end());
  EXPECT_EQ(in_books, (std::vector<std::string>{"damaged.exe", "western.exe"}));
  EXPECT_TRUE(fs::is_empty(runner_.folder() / "tmp")) << "the movies written are gone";
}

TEST_F(LibraryIndexTest, ToolPrintsEachBooksHitsAfterItsPath) {
  const std::string western = WriteBook("western.exe", WesternBook());
  const std::string utf8 = WriteBook("utf8.exe", Utf8Book(), "FEDCBA9876543210");
  const std::string tool = std::string(QUIRE_BINARY_DIR) + "/tools/quire-tool/quire-tool";
  const std::string data = "XDG_DATA_HOME=" + (runner_.folder() / "data").string();
  const auto library = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {data, tool, "library"});
    return runner_.RunProgram("/usr/bin/env", args);
  };
  ASSERT_EQ(library({"add", books_.string()}).status, 0);
  // Both books hold "the river"; books by title, here their file names.
  std::string expected;
  for (const std::string& path : {utf8, western}) {
    std::istringstream lines(runner_.Run({"search", path, "the river"}).out);
    for (std::string line; std::getline(lines, line);) expected += path + '\t' + line + '\n';
  }
  for (const char* when : {"before indexing", "after"}) {
    SCOPED_TRACE(when);
    const tool::testing::ToolOutput found = library({"search", "the", "river"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, expected);
    const tool::testing::ToolOutput reindexed = library({"reindex"});
    EXPECT_EQ(reindexed.status, 0) << reindexed.err;
  }
  EXPECT_EQ(library({"reindex"}).out, "0 books indexed, 0 bytes of page text\n");
  const tool::testing::ToolOutput json = library({"search", "--json", "CR\xC3\x88ME"});
  EXPECT_NE(
      json.out.find("\"snippet\": \"Caf\xC3\xA9 Contents The caf\xC3\xA9 by the river in Spring. "
                    "CR\xC3\x88ME br\xC3\xBBl\xC3\xA9"),
      std::string::npos)
      << json.out;
  EXPECT_EQ(library({"search"}).status, 1);
}

}  // namespace
}  // namespace quire
