// ScanFolder: books found by content in every folder below, each once;
// damaged books listed as damaged; what is no book left out; links that
// loop or lead elsewhere; books gone from the folder removed (and only
// those); a scan stopped early; folders that cannot be scanned; scans from
// several processes at once; the fuzz target's corpus replayed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "library/LibraryScan.h"
#include "library/fuzz/LibraryScanTarget.h"
#include "library/tests/LibraryTestFolder.h"
#include "tests/FuzzCorpus.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using testing::LibraryTestFolder;

std::vector<std::string> Paths(const std::vector<LibraryBook>& books) {
  std::vector<std::string> paths;
  for (const LibraryBook& book : books) paths.push_back(book.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

class LibraryScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = LibraryDatabase::Open(files_.Path("data/library.sqlite3"));
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    library_ = std::move(opened).value();
  }

  LibraryTestFolder files_;
  std::unique_ptr<LibraryDatabase> library_;
};

TEST(LooksLikeBookTest, DecidesByTheFirstBytesAsTheFileTypeDoes) {
  const std::string name("\x05\0E\0B\0O\0O\0K\0", 12);
  struct Case {
    const char* why;
    std::string head;
    bool book;
  };
  const Case kCases[] = {
      {"the name at the start", "MZ" + name, true},
      {"the name at the last place looked at", "MZ" + std::string(4094, 'x') + name, true},
      {"the name too far", "MZ" + std::string(4095, 'x') + name, false},
      {"no MZ", "ZM" + name, false},
      {"the name cut short", "MZ" + name.substr(0, 11), false},
      {"the name in 8 bits", "MZ\5EBOOK", false},
      {"empty", "", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(LooksLikeBook(row.head), row.book);
  }
  // A real book does.
  EXPECT_TRUE(LooksLikeBook(LibraryTestFolder::BookBytes(BookSettings{})));
}

TEST_F(LibraryScanTest, FindsBooksByContentInEveryFolderOnce) {
  const std::string first = files_.Book("books/first.exe", "First");
  const std::string deep = files_.Book("books/a/b/c/deep.book", "Deep");  // any name
  const std::string renamed = files_.Book("books/a/notes.txt", "Text named");
  const std::string book = LibraryTestFolder::Read(first);
  const std::string cut = files_.Put("books/a/cut.exe", book.substr(0, 3000));
  // No books: text, a Windows program, an executable starting like a book
  // with nothing after, an empty file, a FIFO.
  files_.Put("books/readme.txt", "not a book");
  fs::copy_file(std::string(QUIRE_TEST_DATA_DIR) + "/thumbnail/icon-program.exe",
                files_.Path("books/program.exe"));
  files_.Put("books/a/stub.exe", book.substr(0, 200));
  files_.Put("books/empty.exe", "");
  ASSERT_EQ(mkfifo(files_.Path("books/a/fifo.exe").c_str(), 0600), 0);
  // Links: a loop back up, a link to a folder elsewhere (not followed), a
  // link to a book file elsewhere (its own path), a dangling one.
  const std::string outside = files_.Book("outside/far.exe", "Far");
  fs::create_directory_symlink(files_.Path("books"), files_.Path("books/a/b/up"));
  fs::create_directory_symlink(files_.Path("outside"), files_.Path("books/elsewhere"));
  fs::create_symlink(outside, files_.Path("books/linked.exe"));
  fs::create_symlink(files_.Path("nothing"), files_.Path("books/dangling.exe"));

  std::vector<std::string> heard;
  auto scanned = ScanFolder(*library_, files_.Path("books/"),
                            [&heard](const LibraryBook& found) { heard.push_back(found.path); });
  ASSERT_TRUE(scanned.ok()) << scanned.status().message();
  EXPECT_EQ(Paths(scanned->added),
            (std::vector<std::string>{deep, renamed, first, files_.Path("books/linked.exe")}));
  ASSERT_EQ(scanned->damaged.size(), 1u);
  EXPECT_EQ(scanned->damaged[0].path, cut);
  EXPECT_NE(scanned->damaged[0].problem, "");
  EXPECT_TRUE(scanned->removed.empty());
  EXPECT_TRUE(scanned->unreadable.empty());
  // Every regular file under the folder once (the FIFO, the links to
  // folders and the dangling link are none).
  EXPECT_EQ(scanned->files_looked_at, 9u);
  EXPECT_EQ(heard.size(), 5u);
  EXPECT_EQ(library_->Books().value().size(), 5u);

  // Again: nothing new, nothing gone.
  auto again = ScanFolder(*library_, files_.Path("books"));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->added.empty());
  EXPECT_TRUE(again->damaged.empty());
  EXPECT_TRUE(again->removed.empty());
}

// The library's books under the folder that are gone (or no books any
// more) go; books elsewhere, in a folder of a similar name too, stay.
TEST_F(LibraryScanTest, RemovesOnlyTheBooksGoneFromTheFolder) {
  const std::string kept = files_.Book("books/kept.exe");
  const std::string gone = files_.Book("books/sub/gone.exe");
  const std::string replaced = files_.Book("books/replaced.exe");
  const std::string sibling = files_.Book("books-2/sibling.exe");
  const std::string elsewhere = files_.Book("other/elsewhere.exe");
  ASSERT_TRUE(ScanFolder(*library_, files_.Path("books")).ok());
  ASSERT_TRUE(library_->AddBook(sibling).ok());
  ASSERT_TRUE(library_->AddBook(elsewhere).ok());
  ASSERT_EQ(library_->Books().value().size(), 5u);

  fs::remove_all(files_.Path("books/sub"));
  files_.Put("books/replaced.exe", "now a text file");
  auto scanned = ScanFolder(*library_, files_.Path("books"));
  ASSERT_TRUE(scanned.ok()) << scanned.status().message();
  std::vector<std::string> removed = scanned->removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{replaced, gone}));
  EXPECT_EQ(Paths(library_->Books().value()), (std::vector<std::string>{sibling, kept, elsewhere}));
}

TEST_F(LibraryScanTest, AStoppedScanRemovesNothing) {
  files_.Book("books/one.exe");
  const std::string gone = files_.Book("books/gone.exe");
  ASSERT_TRUE(ScanFolder(*library_, files_.Path("books")).ok());
  fs::remove(gone);
  files_.Book("books/two.exe");
  std::atomic<bool> stop{true};
  auto stopped = ScanFolder(*library_, files_.Path("books"), {}, &stop);
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped->added.empty());
  EXPECT_TRUE(stopped->removed.empty());
  EXPECT_EQ(library_->Books().value().size(), 2u);

  // Stopped by the first book heard: the scan ends there.
  stop = false;
  auto first_only = ScanFolder(
      *library_, files_.Path("books"), [&stop](const LibraryBook&) { stop = true; }, &stop);
  ASSERT_TRUE(first_only.ok());
  EXPECT_EQ(first_only->added.size(), 1u);
  EXPECT_TRUE(first_only->removed.empty());
}

TEST_F(LibraryScanTest, FoldersThatCannotBeScanned) {
  const std::string book = files_.Book("book.exe");
  struct Case {
    std::string folder;
    bool invalid;  // IsInvalidArgument; else IsIoError
    std::string message;
  };
  const Case kCases[] = {
      {files_.Path("missing"), false,
       "Cannot read the folder \"" + files_.Path("missing") + "\": No such file or directory"},
      {book, true, "\"" + book + "\" is not a folder"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.folder);
    auto scanned = ScanFolder(*library_, row.folder);
    ASSERT_FALSE(scanned.ok());
    EXPECT_EQ(scanned.status().IsInvalidArgument(), row.invalid);
    EXPECT_EQ(scanned.status().message(), row.message);
  }

  // A folder below that cannot be read is reported, and its books kept.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string hidden = files_.Book("books/private/hidden.exe");
  files_.Book("books/open.exe");
  ASSERT_TRUE(ScanFolder(*library_, files_.Path("books")).ok());
  fs::permissions(files_.Path("books/private"), fs::perms::none);
  auto scanned = ScanFolder(*library_, files_.Path("books"));
  fs::permissions(files_.Path("books/private"), fs::perms::owner_all);
  ASSERT_TRUE(scanned.ok());
  EXPECT_EQ(scanned->unreadable, std::vector<std::string>{files_.Path("books/private")});
  EXPECT_TRUE(scanned->removed.empty());
  EXPECT_TRUE(library_->FindBookByPath(hidden).value().has_value());
}

// Several processes (library windows, quire-tool) scanning one folder into
// one database at once, each through its own connection: none fails, and
// each book is there once.
TEST_F(LibraryScanTest, ScansFromSeveralProcessesAtOnceAddEachBookOnce) {
  constexpr int kProcesses = 4;
  constexpr int kBooks = 40;
  for (int i = 0; i < kBooks; ++i) files_.Book("books/book-" + std::to_string(i) + ".exe");
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child != 0) {
      children.push_back(child);
      continue;
    }
    auto own = LibraryDatabase::Open(files_.Path("data/library.sqlite3"));
    bool fine = own.ok();
    for (int round = 0; fine && round < 3; ++round) {
      fine = ScanFolder(**own, files_.Path("books")).ok();
    }
    _exit(fine ? 0 : 1);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(library_->Books().value().size(), static_cast<std::size_t>(kBooks));
}

TEST_F(LibraryScanTest, FuzzCorpusKeepsItsPromises) {
  fs::create_directory(files_.Path("scanned"));
  fuzz::ExpectCorpusKeepsItsPromises("library-scan", [this](const std::string& input) {
    return fuzz::CheckLibraryScan(input, files_.Path("scanned"), *library_);
  });
}

}  // namespace
}  // namespace quire
