// quire-tool cat and get: the bytes the browser receives, and the protocol's
// exact conversation with its sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire::tool {
namespace {

using testing::ToolRunner;

// Stores a file with all three marks set to "*" and the last field empty, so every file of this
// fixture is searchable.
StoredFile File(std::string name, std::string content) {
  return StoredFile{std::move(name), std::move(content), "*", "*", ""};
}

// Each test gets a fresh ToolRunner and book.exe. The page variable title=Spring is what <%title%>
// expands to in served HTML.
class ServeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BookSettings settings;
    settings.BookId = "00FF00FF00FF00FF";
    settings.PageVariables = {"title=Spring"};
    // Files chosen for edge cases: notes.txt must keep its marker, "my page.htm" needs an escaped
    // space, caf\xE9.htm has a Windows-1252 name, and empty.htm has no bytes. clip.swf/x sits
    // beneath the file clip.swf, so writing it fails.
    book_ = runner_.WriteBook(
        "book.exe",
        {File("book/index.htm", "<h1><%title%></h1>"), File("book/notes.txt", "<%title%>"),
         File("book/my page.htm", "spaced"), File("book/caf\xE9.htm", "accented"),
         File("book/empty.htm", ""), File("book/clip.swf", "SWF"),
         // Stored, so that writing it is tried: below a file, it cannot be.
         File("book/clip.swf/x", "SWF"),
         File("book/movie.htm", "<param name=movie value=clip.swf>"),
         File("book/clash.htm",
              "<param name=movie value=clip.swf><param name=movie value=clip.swf/x>")},
        settings);
  }

  ToolRunner runner_;
  std::string book_;
};

// For `get`, standard output carries the body and standard error the sink's trace, compared line
// for line with its numbers taken literally. The length appears twice in ReportData, and the final
// Read carries 0x00000001. For example, "<h1>Spring</h1>" is 15 bytes, giving ReportData 0x0c 15
// 15 and a single Read 15.
TEST_F(ServeCommandsTest, GetReportsTypeThenDataThenResult) {
  struct Case {
    const char* why;
    std::string url;
    std::string body;
    std::string trace;
  };
  // The body served for any name that yields nothing. It is 29 bytes, hence ReportData 29 29, and
  // it is sent as text/html with result 0x00000000, not as a failure.
  const std::string not_found = "Object could not be found ...";
  // The rows show that a query string is ignored, letter case in host and path is ignored, %20 is
  // unescaped, and a percent-escaped UTF-8 é (%C3%A9) finds the name stored as Windows-1252 \xE9.
  const Case kCases[] = {
      {"a page, variables expanded", "eapp://book/index.htm", "<h1>Spring</h1>",
       "Switch\nReportProgress 22 text/html\nReportData 0x0c 15 15\nReportResult 0x00000000\n"
       "Read 15 0x00000001\n"},
      {"the query never changes the bytes; letter case is ignored", "eapp://BOOK/Index.htm?x=1&y=2",
       "<h1>Spring</h1>",
       "Switch\nReportProgress 22 text/html\nReportData 0x0c 15 15\nReportResult 0x00000000\n"
       "Read 15 0x00000001\n"},
      {"plain text keeps its markers", "eapp://book/notes.txt", "<%title%>",
       "Switch\nReportProgress 22 text/plain\nReportData 0x0c 9 9\nReportResult 0x00000000\n"
       "Read 9 0x00000001\n"},
      {"an escaped space", "eapp://book/my%20page.htm", "spaced",
       "Switch\nReportProgress 22 text/html\nReportData 0x0c 6 6\nReportResult 0x00000000\n"
       "Read 6 0x00000001\n"},
      {"a UTF-8 link finds the Windows-1252 name", "eapp://book/caf%C3%A9.htm", "accented",
       "Switch\nReportProgress 22 text/html\nReportData 0x0c 8 8\nReportResult 0x00000000\n"
       "Read 8 0x00000001\n"},
      {"an unknown name", "eapp://book/missing.htm", not_found,
       "Switch\nReportProgress 22 text/html\nReportData 0x0c 29 29\nReportResult 0x00000000\n"
       "Read 29 0x00000001\n"},
      {"an empty file is not found", "eapp://book/empty.htm", not_found,
       "Switch\nReportProgress 22 text/html\nReportData 0x0c 29 29\nReportResult 0x00000000\n"
       "Read 29 0x00000001\n"},
  };
  // Status 0 is expected in every row, even for unknown and empty files.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto result = runner_.Run({"get", book_, row.url});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, row.body);
    EXPECT_EQ(result.err, row.trace);
  }
}

// The failed movie does not stop the page. Its second param stays as written in the output, the
// skip goes to standard error, and the trace still ends with result 0x00000000.
TEST_F(ServeCommandsTest, AMovieThatCannotBeWrittenIsSkippedAndThePageServed) {
  const auto result = runner_.Run({"get", book_, "eapp://book/clash.htm"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, ::testing::HasSubstr("<param name=movie value=clip.swf/x>"));
  EXPECT_THAT(result.err, ::testing::HasSubstr("Movie \"book/clip.swf/x\" skipped: "));
  EXPECT_THAT(result.err, ::testing::HasSubstr("ReportResult 0x00000000\n"));
}

// With reads of 6 bytes, the 15-byte body takes three Reads, 6 + 6 + 3. Only the last one carries
// 0x00000001; the earlier ones carry 0x00000000.
TEST_F(ServeCommandsTest, GetWithASmallBufferReadsUntilTheEnd) {
  const auto result = runner_.Run({"get", "--read-size", "6", book_, "eapp://book/index.htm"});
  EXPECT_EQ(result.out, "<h1>Spring</h1>");
  EXPECT_EQ(result.err,
            "Switch\nReportProgress 22 text/html\nReportData 0x0c 15 15\nReportResult 0x00000000\n"
            "Read 6 0x00000000\nRead 6 0x00000000\nRead 3 0x00000001\n");
}

// By default `cat` prints what a browser would get, with variables expanded; --stored prints the
// raw bytes. Unlike `get`, an empty file prints nothing and still succeeds.
TEST_F(ServeCommandsTest, CatServesAsTheBrowserOrAsStored) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string out;
  };
  const Case kCases[] = {
      {"served", {"cat", book_, "book/index.htm"}, "<h1>Spring</h1>"},
      {"stored", {"cat", "--stored", book_, "book/index.htm"}, "<h1><%title%></h1>"},
      {"an empty stored file", {"cat", book_, "book/empty.htm"}, ""},
      {"a name typed in UTF-8 finds the book's own spelling",
       {"cat", book_, "book/caf\xC3\xA9.htm"},
       "accented"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto result = runner_.Run(row.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.out);
  }
}

TEST_F(ServeCommandsTest, MoviesAreRemovedWhenTheToolEnds) {
  const auto result = runner_.Run({"cat", book_, "book/movie.htm"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The prefix ends at the dot after the BookId; the rest of the movie's file name is not checked.
  const std::string prefix = "<param name=\"movie\" value=\"file://" +
                             (runner_.folder() / "tmp").string() + "/00FF00FF00FF00FF.";
  EXPECT_EQ(result.out.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(std::filesystem::is_empty(runner_.folder() / "tmp"));
}

// Every row must fail with status 1 and print one line on standard error that starts "quire-tool:
// " and names the thing at fault.
TEST_F(ServeCommandsTest, ErrorsSayWhatAndWhere) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string message_part;
  };
  const Case kCases[] = {
      {"missing name", {"cat", book_, "book/none.htm"}, "book/none.htm"},
      {"missing book",
       {"get", "/nonexistent/book.exe", "eapp://book/a.htm"},
       "/nonexistent/book.exe"},
      {"bad read size", {"get", "--read-size", "0", book_, "eapp://book/a.htm"}, "--read-size"},
      {"too few arguments", {"cat", book_}, "usage: quire-tool cat"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const auto result = runner_.Run(row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("quire-tool: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(row.message_part), std::string::npos) << result.err;
    // Counting newlines forces the message to be exactly one line, with nothing else printed to
    // standard error.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace quire::tool
