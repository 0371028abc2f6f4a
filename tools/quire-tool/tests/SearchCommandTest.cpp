// quire-tool search: one line per hit, display text TAB file-table name.
#include <gtest/gtest.h>

#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire::tool {
namespace {

using testing::ToolRunner;

// Builds a StoredFile from a name and its content. `search_mark` defaults to "*"; an empty mark
// keeps the page out of search results, which is why book/off.htm never appears although it holds
// "chapter". The last two fields stay fixed at "*" and "".
StoredFile File(std::string name, std::string content, std::string search_mark = "*") {
  return StoredFile{std::move(name), std::move(content), std::move(search_mark), "*", ""};
}

// Each test gets a fresh ToolRunner. SetUp writes book.exe with six files whose names and contents
// are bytes in the book's code page, so the byte \xE9 comes back in the output as UTF-8 \xC3\xA9.
class SearchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BookSettings settings;
    settings.BookId = "00FF00FF00FF00FF";
    // The value "Spring" is what lets the phrase "chapter spring" hit index.htm, whose stored text
    // holds only the <%season%> marker.
    settings.PageVariables = {"season=Spring"};
    // notitle.htm and notes.txt have no title, so their hits show the file-table name as the
    // display text. off.htm has an empty search mark and must not be found.
    book_ = runner_.WriteBook(
        "book.exe",
        {File("book/index.htm", "<title>Contents</title><p>Chapter <%season%></p>"),
         File("book/odd.htm", "<title>Line\r\none\ttab \\ slash</title>chapter"),
         File("book/caf\xE9.htm", "<title>Caf\xE9</title>chapter \xE9t\xE9"),
         File("book/notitle.htm", "<p>chapter</p>"), File("book/notes.txt", "chapter notes"),
         File("book/off.htm", "<title>Off</title>chapter", "")},
        settings);
  }

  ToolRunner runner_;
  // Path of the written book, as returned by WriteBook; every case in PrintsOneLinePerHit searches
  // it.
  std::string book_;
};

TEST_F(SearchCommandTest, PrintsOneLinePerHit) {
  struct Case {
    const char* why;
    std::string phrase;  // as typed, UTF-8
    std::string out;
    std::string err;
  };
  const Case kCases[] = {
      {"every kind of hit, in file-table order; a title's line breaks and TAB made one "
       "space, as the window shows it; a backslash escaped; names and titles in UTF-8",
       "CHAPTER",
       "Contents\tbook/index.htm\n"
       "Line one tab \\\\ slash\tbook/odd.htm\n"
       "Caf\xC3\xA9\tbook/caf\xC3\xA9.htm\n"
       "book/notitle.htm\tbook/notitle.htm\n"
       "book/notes.txt\tbook/notes.txt\n",
       ""},
      {"a page variable's value is found", "chapter spring", "Contents\tbook/index.htm\n", ""},
      {"a typed accented letter is encoded to the book's code page", "\xC3\xA9t\xC3\xA9",
       "Caf\xC3\xA9\tbook/caf\xC3\xA9.htm\n", ""},
      {"no hits: no output", "absent", "", ""},
      {"a character the code page lacks: nothing found, a note", "\xCE\xA9", "",
       "quire-tool: the phrase holds a character that the book's code page (Windows-1252) "
       "lacks, so no page can contain it\n"},
  };
  // Every row expects status 0, including the row with no hits and the row with the unencodable
  // phrase; only the output and standard error differ.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto result = runner_.Run({"search", book_, row.phrase});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
  }
}

TEST_F(SearchCommandTest, TitlesArePrintedAsTheSearchWindowShowsThem) {
  BookSettings settings;
  settings.BookId = "00FF00FF00FF00FF";
  // new.htm names utf-8, so its bytes are read as UTF-8 and &#8212; becomes the em dash E2 80 94.
  // latin.htm names no character set, so \xE9 is read as Windows-1252 and &eacute; and &amp; are
  // decoded. spaces.htm's title holds only white space, so its name is shown instead.
  const std::string book = runner_.WriteBook(
      "titles.exe",
      {File("book/new.htm",
            "<meta charset=\"utf-8\"><title>What\xE2\x80\x99s New &#8212; Python</title>word"),
       File("book/latin.htm", "<title>Caf&eacute; \xE9t\xE9 &amp; more</title>word"),
       File("book/spaces.htm", "<title> \t </title>word")},
      settings);
  const auto result = runner_.Run({"search", book, "word"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            // The page's own character set, its references decoded.
            "What\xE2\x80\x99s New \xE2\x80\x94 Python\tbook/new.htm\n"
            // No character set named and not UTF-8: the books' code page.
            "Caf\xC3\xA9 \xC3\xA9t\xC3\xA9 & more\tbook/latin.htm\n"
            // A title of white space alone names nothing: the file's name.
            "book/spaces.htm\tbook/spaces.htm\n");
}

TEST_F(SearchCommandTest, ErrorsGoToStandardErrorWithStatusOne) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {"missing phrase", {"search", book_}, "quire-tool: usage: quire-tool search BOOK PHRASE\n"},
      {"too many arguments",
       {"search", book_, "a", "b"},
       "quire-tool: usage: quire-tool search BOOK PHRASE\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto result = runner_.Run(row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
  }
  // A missing book is an error with status 1 and no output; only the file's name is required in
  // the message, not its exact wording.
  const auto missing = runner_.Run({"search", (runner_.folder() / "none.exe").string(), "x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("none.exe"), std::string::npos) << missing.err;
}

// clip.swf is stored as a file, so clip.swf/x cannot be written beneath it. The search must report
// the skip on standard error and still list the pages after it.
TEST_F(SearchCommandTest, AMovieThatCannotBeWrittenIsSkippedAndTheSearchGoesOn) {
  BookSettings settings;
  settings.BookId = "00FF00FF00FF00FF";
  const std::string book = runner_.WriteBook(
      "clash.exe",
      {File("book/first.htm", "<title>First</title>word"), File("book/clip.swf", "FWS"),
       File("book/clip.swf/x", "FWS"),  // stored, so that writing it is tried
       File("book/clash.htm",
            "<param name=movie value=clip.swf><param name=movie value=clip.swf/x>word"),
       File("book/last.htm", "<title>Last</title>word")},
      settings);
  const auto result = runner_.Run({"search", book, "word"});
  EXPECT_EQ(result.status, 0);
  // clash.htm has no title, so its own name is its display text; last.htm following it proves the
  // search went on past the failed movie.
  EXPECT_EQ(result.out,
            "First\tbook/first.htm\nbook/clash.htm\tbook/clash.htm\nLast\tbook/last.htm\n");
  EXPECT_NE(result.err.find("Movie \"book/clip.swf/x\" skipped: "), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace quire::tool
