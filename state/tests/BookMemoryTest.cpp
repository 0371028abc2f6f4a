// BookMemory: the state file's round trip, its keys, its limit, damaged and
// unwritable files, and where it lives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "state/BookMemory.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

class BookMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quire-state-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

RememberedBook Book(std::string id, std::uint64_t size, std::string page = "book/a.htm") {
  RememberedBook book;
  book.key = {std::move(id), size};
  book.path = "/books/" + book.key.book_id + ".exe";
  book.title = "Title of " + book.key.book_id;
  book.last_page = std::move(page);
  return book;
}

TEST_F(BookMemoryTest, RoundTripsEveryFieldMostRecentFirst) {
  RememberedBook odd = Book("00FF", 123456789012, "book/tab\there\\and\nnew line\r.htm");
  odd.title = "Caf\xE9 \"quoted\"";
  odd.last_page_title = "Chapter\t2\\";
  odd.text_size = 4;
  odd.window = WindowPlacement{-20, 30, 800, 600, true};
  RememberedBook plain = Book("", 10, "");  // no id, no page, no size, no window
  RememberedBook placed = Book("AB", 5);
  placed.window = WindowPlacement{0, 0, 1, 1, false};

  BookMemory memory;
  memory.Remember(odd);
  memory.Remember(plain);
  memory.Remember(placed);
  ASSERT_TRUE(memory.Save(File("sub/dir/books.tsv")).ok());
  const BookMemory::Loaded loaded = BookMemory::Load(File("sub/dir/books.tsv"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  EXPECT_EQ(loaded.memory.MostRecentFirst(), (std::vector<RememberedBook>{placed, plain, odd}));
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "sub/dir"), fs::directory_iterator()),
            1);
}

TEST_F(BookMemoryTest, KeyIsTheIdAndTheFileSize) {
  BookMemory memory;
  memory.Remember(Book("ID", 100, "book/first.htm"));
  memory.Remember(Book("ID", 200, "book/other-book.htm"));
  // A copy of the first book (same id, same size) elsewhere shares its memory.
  RememberedBook copy = Book("ID", 100, "book/later.htm");
  copy.path = "/elsewhere/copy.exe";
  memory.Remember(copy);
  ASSERT_EQ(memory.MostRecentFirst().size(), 2u);
  EXPECT_EQ(memory.MostRecentFirst().front(), copy);
  EXPECT_EQ(memory.Find({"ID", 200})->last_page, "book/other-book.htm");
  EXPECT_EQ(memory.Find({"ID", 300}), nullptr);
  memory.Forget({"ID", 100});
  EXPECT_EQ(memory.Find({"ID", 100}), nullptr);
  EXPECT_EQ(memory.MostRecentFirst().size(), 1u);
}

TEST_F(BookMemoryTest, KeepsTheThousandReadMostRecently) {
  BookMemory memory;
  for (int i = 0; i < 1001; ++i) memory.Remember(Book("B" + std::to_string(i), 1));
  ASSERT_EQ(memory.MostRecentFirst().size(), kMaxRememberedBooks);
  EXPECT_EQ(memory.Find({"B0", 1}), nullptr);  // the least recent went
  EXPECT_NE(memory.Find({"B1", 1}), nullptr);
  // Reading an old book again saves it from the next one to go.
  memory.Remember(Book("B1", 1));
  memory.Remember(Book("B1001", 1));
  EXPECT_NE(memory.Find({"B1", 1}), nullptr);
  EXPECT_EQ(memory.Find({"B2", 1}), nullptr);
  ASSERT_TRUE(memory.Save(File("books.tsv")).ok());
  EXPECT_EQ(BookMemory::Load(File("books.tsv")).memory.MostRecentFirst(), memory.MostRecentFirst());
}

// A file edited by hand may repeat a book or hold more than the limit: the
// first line of each key counts, and the first thousand keys.
TEST_F(BookMemoryTest, LoadKeepsTheFirstLineOfAKeyAndTheFirstThousand) {
  const auto line_of = [this](const RememberedBook& book) {
    BookMemory one;
    one.Remember(book);
    EXPECT_TRUE(one.Save(File("one.tsv")).ok());
    const std::string text = Read("one.tsv");
    return text.substr(text.find('\n') + 1);
  };
  std::string text = "quire-book-memory 1\n";
  text += line_of(Book("ID", 100, "book/first.htm"));
  text += line_of(Book("ID", 100, "book/again.htm"));
  text += line_of(Book("ID", 200, "book/other-size.htm"));
  const std::string each = line_of(Book("TOKEN", 1));
  for (int i = 0; i < 1000; ++i) {
    std::string line = each;
    for (std::size_t at; (at = line.find("TOKEN")) != std::string::npos;) {
      line.replace(at, 5, "B" + std::to_string(i));
    }
    text += line;
  }
  Write("books.tsv", text);
  const BookMemory::Loaded loaded = BookMemory::Load(File("books.tsv"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  ASSERT_EQ(loaded.memory.MostRecentFirst().size(), kMaxRememberedBooks);
  EXPECT_EQ(loaded.memory.Find({"ID", 100})->last_page, "book/first.htm");
  EXPECT_EQ(loaded.memory.Find({"ID", 200})->last_page, "book/other-size.htm");
  EXPECT_NE(loaded.memory.Find({"B997", 1}), nullptr);
  EXPECT_EQ(loaded.memory.Find({"B998", 1}), nullptr);
}

TEST_F(BookMemoryTest, DamagedFilesAreNotUsed) {
  const std::string header = "quire-book-memory 1\n";
  const std::string good = "ID\t1\t/p\tT\tbook/a.htm\t3\t1\t2\t3\t4\t0\t\n";
  struct Case {
    const char* why;
    std::string text;
    const char* message;
  };
  const Case kCases[] = {
      {"another program's file", "[General]\nzoom=2\n", "its first line is not"},
      {"empty", "", "its first line is not"},
      {"a field missing", header + good + "ID\t1\t/p\tT\tpage\t3\t1\t2\t3\t4\t0\n", "line 3"},
      {"a size that is no number", header + "ID\tbig\t/p\tT\tp\t\t\t\t\t\t\t\n", "line 2"},
      {"an unknown escape", header + "I\\xD\t1\t/p\tT\tp\t\t\t\t\t\t\t\n", "line 2"},
      {"maximized neither 0 nor 1", header + "ID\t1\t/p\tT\tp\t\t1\t2\t3\t4\t2\t\n", "line 2"},
      {"half a window", header + "ID\t1\t/p\tT\tp\t\t1\t2\t\t\t\t\n", "line 2"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    Write("books.tsv", row.text);
    const BookMemory::Loaded loaded = BookMemory::Load(File("books.tsv"));
    EXPECT_TRUE(loaded.problem.IsCorruption());
    EXPECT_NE(loaded.problem.message().find(row.message), std::string::npos)
        << loaded.problem.message();
    EXPECT_TRUE(loaded.memory.MostRecentFirst().empty());
  }
  // The next save replaces the damaged file.
  BookMemory memory;
  memory.Remember(Book("NEW", 1));
  ASSERT_TRUE(memory.Save(File("books.tsv")).ok());
  EXPECT_TRUE(BookMemory::Load(File("books.tsv")).problem.ok());

  const BookMemory::Loaded missing = BookMemory::Load(File("none.tsv"));
  EXPECT_TRUE(missing.problem.ok());
  EXPECT_TRUE(missing.memory.MostRecentFirst().empty());
  fs::create_directory(folder_ / "a-folder");
  EXPECT_FALSE(BookMemory::Load(File("a-folder")).problem.ok());
}

TEST_F(BookMemoryTest, AFailedSaveLeavesTheFileAsItWas) {
  BookMemory memory;
  memory.Remember(Book("ID", 1));
  // The state folder's place is taken by a file: nothing can be written.
  Write("blocked", "a file");
  const Status blocked = memory.Save(File("blocked/quire/books.tsv"));
  EXPECT_TRUE(blocked.IsIoError());
  EXPECT_NE(blocked.message().find("blocked/quire/books.tsv"), std::string::npos);
  EXPECT_EQ(Read("blocked"), "a file");
  // A folder where the file should be: the rename fails; the folder stays.
  fs::create_directory(folder_ / "books.tsv");
  EXPECT_TRUE(memory.Save(File("books.tsv")).IsIoError());
  EXPECT_TRUE(fs::is_directory(folder_ / "books.tsv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST(BookMemoryFileTest, LivesUnderTheStateFolder) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    const char* file;
  };
  const Case kCases[] = {
      {"/state", "/home/me", "/state/quire/books.tsv"},
      {nullptr, "/home/me", "/home/me/.local/state/quire/books.tsv"},
      {"relative/state", "/home/me", "/home/me/.local/state/quire/books.tsv"},
      {"", "/home/me", "/home/me/.local/state/quire/books.tsv"},
      {nullptr, nullptr, ""},
  };
  const std::string saved_state = getenv("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME") : "";
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.file);
    row.state ? setenv("XDG_STATE_HOME", row.state, 1) : unsetenv("XDG_STATE_HOME");
    row.home ? setenv("HOME", row.home, 1) : unsetenv("HOME");
    EXPECT_EQ(BookMemory::DefaultFile(), row.file);
  }
  saved_state.empty() ? unsetenv("XDG_STATE_HOME")
                      : setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quire
