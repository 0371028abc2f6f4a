// quire-tool library add, ls and rm on a scratch data folder: a folder of
// books, damaged books, programs and other files scanned; the listing as
// TAB-separated lines and as JSON (checked by Python's parser when there is
// one); removal by path and by id; a book gone from its folder; usage
// errors and a damaged database, each one clear message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire::tool {
namespace {

namespace fs = std::filesystem;
using testing::ToolOutput;
using testing::ToolRunner;

const std::string kFixtures = std::string(QUIRE_TEST_DATA_DIR) + "/thumbnail/";

class LibraryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_data_ = old;
    data_ = runner_.folder() / "data";
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    books_ = runner_.folder() / "books";
    fs::create_directories(books_ / "sub");
  }
  void TearDown() override {
    saved_data_ ? setenv("XDG_DATA_HOME", saved_data_->c_str(), 1) : unsetenv("XDG_DATA_HOME");
  }

  // A small book at books/NAME with `title` and `holder` (bytes in the
  // books' code page).
  std::string Book(const std::string& name, const std::string& title,
                   const std::string& holder = "") {
    BookSettings settings;
    settings.BookId = "ID-" + name;
    settings.Title = title;
    settings.HolderName = holder;
    settings.AboutText = "About " + title;
    return runner_.WriteBook("books/" + name,
                             {{"book/index.htm", "<title>Start</title>text", "*", "*", ""},
                              {"book/long.htm", std::string(20000, 'x'), "*", "*", ""}},
                             settings);
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    std::ofstream(books_ / name, std::ios::binary) << bytes;
    return (books_ / name).string();
  }
  ToolOutput Library(std::vector<std::string> args) {
    args.insert(args.begin(), "library");
    return runner_.Run(args);
  }
  std::string Database() const { return (data_ / "quire/library.sqlite3").string(); }

  ToolRunner runner_;
  fs::path data_;
  fs::path books_;
  std::optional<std::string> saved_data_;
};

TEST_F(LibraryCommandTest, AddsListsAndRemovesTheBooksOfAFolder) {
  const std::string first = Book("first.exe", "Caf\xE9 stories",
                                 "Ann \x93"
                                 "Quoted\x94 Holder");
  const std::string second = Book("sub/second.exe", "Second\tbook");
  const std::string tabbed = Book("sub/tab\tname.exe", "");
  const std::string book = ToolRunner::ReadFile(first);
  // Damaged: cut inside its resource, and its tail block's offset (the last
  // four bytes) past the end.
  const std::string cut = Put("cut.exe", book.substr(0, 3000));
  std::string overwritten = book;
  overwritten.replace(overwritten.size() - 4, 4, "\xFF\xFF\xFF\x7F");
  const std::string broken = Put("sub/broken.exe", overwritten);
  // Not books: a program, text, an executable that only starts like one, a
  // FIFO, a link loop and a link to a book elsewhere (the book counts once
  // per path).
  fs::copy_file(kFixtures + "icon-program.exe", books_ / "program.exe");
  Put("notes.txt", "MZ but text: EBOOK");
  Put("sub/empty.exe", "");
  ASSERT_EQ(mkfifo((books_ / "sub/fifo.exe").c_str(), 0600), 0);
  fs::create_directory_symlink(books_, books_ / "sub/loop");

  const ToolOutput added = Library({"add", books_.string()});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.err, "");
  const std::string cut_problem = "Book is damaged: data of resource EBOOK";
  // In name order, folder by folder; the damaged with their problem.
  const std::vector<std::string> lines = [&added] {
    std::vector<std::string> split;
    std::size_t start = 0;
    for (std::size_t end; (end = added.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      split.push_back(added.out.substr(start, end - start));
    }
    return split;
  }();
  ASSERT_EQ(lines.size(), 5u) << added.out;
  EXPECT_EQ(lines[0].rfind("damaged\t" + cut + "\t" + cut_problem, 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "added\t" + first + "\tCaf\xC3\xA9 stories");
  EXPECT_EQ(lines[2].rfind("damaged\t" + broken + "\t", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "added\t" + second + "\tSecond book");
  EXPECT_EQ(lines[4], "added\t" + books_.string() + "/sub/tab\\tname.exe\ttab name.exe");

  // By title, caseless; the author from the About texts; never read yet.
  const ToolOutput listed = Library({"ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string size = std::to_string(fs::file_size(first));
  EXPECT_NE(listed.out.find("\t" + first +
                            "\tCaf\xC3\xA9 stories\tAnn \xE2\x80\x9CQuoted\xE2\x80\x9D Holder\t" +
                            size + "\t\t\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("\t" + cut + "\tcut.exe\t\t3000\t\t" + cut_problem), std::string::npos)
      << listed.out;
  std::vector<std::string> titles;
  for (std::size_t start = 0, end; (end = listed.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = listed.out.substr(start, end - start);
    const std::size_t path_end = line.find('\t', line.find('\t') + 1);
    titles.push_back(line.substr(path_end + 1, line.find('\t', path_end + 1) - path_end - 1));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"broken.exe", "Caf\xC3\xA9 stories", "cut.exe",
                                              "Second book", "tab name.exe"}));

  // JSON: every field, and valid JSON.
  const ToolOutput json = Library({"ls", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  for (const char* key : {"\"id\": ", "\"path\": ", "\"book_id\": \"ID-first.exe\"",
                          "\"file_size\": ", "\"modified_ns\": ", "\"title\": ", "\"author\": ",
                          "\"about\": \"About Caf\xC3\xA9 stories\"", "\"added\": ",
                          "\"last_read\": 0", "\"problem\": \"Book is damaged", "\"path\": \""}) {
    EXPECT_NE(json.out.find(key), std::string::npos) << key;
  }
  EXPECT_NE(json.out.find("sub/tab\\tname.exe"), std::string::npos);
  if (access("/usr/bin/python3", X_OK) == 0) {
    std::ofstream(runner_.folder() / "books.json", std::ios::binary) << json.out;
    const ToolOutput parsed = runner_.RunProgram(
        "/usr/bin/python3",
        {"-c", "import json, sys; books = json.load(open(sys.argv[1])); print(len(books))",
         (runner_.folder() / "books.json").string()});
    EXPECT_EQ(parsed.out, "5\n") << parsed.err;
  }

  // Scanning again finds nothing new; a book gone from the folder goes from
  // the library.
  fs::remove(second);
  const ToolOutput again = Library({"add", books_.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "removed\t" + second + "\n");

  // Removed by path (relative to the working folder as given) or by id.
  const ToolOutput by_path = Library({"rm", first});
  EXPECT_EQ(by_path.status, 0) << by_path.err;
  EXPECT_EQ(by_path.out, "removed\t" + first + "\n");
  EXPECT_TRUE(fs::exists(first));  // the file stays
  const std::string listing = Library({"ls"}).out;
  const std::string id = listing.substr(0, listing.find('\t'));
  const ToolOutput by_id = Library({"rm", id});
  EXPECT_EQ(by_id.status, 0) << by_id.err;
  EXPECT_EQ(by_id.out, "removed\t" + broken + "\n");
  const ToolOutput unknown = Library({"rm", first});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "quire-tool: No book \"" + first + "\" in the library\n");
  EXPECT_EQ(Library({"ls"}).out.find(first), std::string::npos);

  // A book file of its own is added as it is.
  const ToolOutput one = Library({"add", first});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "added\t" + first + "\tCaf\xC3\xA9 stories\n");
  // Nothing was written among the books.
  EXPECT_FALSE(fs::exists(books_ / "library.sqlite3"));
  EXPECT_TRUE(fs::exists(Database()));
}

TEST_F(LibraryCommandTest, WrongUseIsOneClearMessage) {
  fs::create_directories(runner_.folder() / "unreadable");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{}, "quire-tool: usage: quire-tool library SUBCOMMAND [ARGS...]\n"},
      {{"shelve"},
       "quire-tool: library: no subcommand \"shelve\" (add, ls, rm, search or reindex; see "
       "quire-tool help library)\n"},
      {{"add"}, "quire-tool: usage: quire-tool library add DIR...\n"},
      {{"ls", "--xml"}, "quire-tool: usage: quire-tool library ls [--json]\n"},
      {{"rm"}, "quire-tool: usage: quire-tool library rm BOOK\n"},
      {{"rm", "1", "2"}, "quire-tool: usage: quire-tool library rm BOOK\n"},
      {{"rm", "42"}, "quire-tool: No book \"42\" in the library\n"},
      {{"add", (runner_.folder() / "missing").string()},
       "quire-tool: Cannot read the folder \"" + (runner_.folder() / "missing").string() +
           "\": No such file or directory\n"},
      {{"add", kFixtures + "icon-program.exe"},
       "quire-tool: \"" + kFixtures +
           "icon-program.exe\" is not a book: Resource EBOOK not found\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
    const ToolOutput run = Library(row.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
  }
}

TEST_F(LibraryCommandTest, ADamagedDatabaseIsNamedAndLeftAlone) {
  fs::create_directories(data_ / "quire");
  std::ofstream(Database(), std::ios::binary) << "not a database at all, but long enough to be "
                                                 "read as one: SQLite wants a hundred bytes of "
                                                 "header before it says so.";
  const std::string before = ToolRunner::ReadFile(Database());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ls"}, {"add", books_.string()}, {"rm", "1"}}) {
    SCOPED_TRACE(args[0]);
    const ToolOutput run = Library(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quire-tool: The library \"" + Database() +
                           "\" is damaged (file is not a database)\n");
  }
  EXPECT_EQ(ToolRunner::ReadFile(Database()), before);
}

}  // namespace
}  // namespace quire::tool
