// The search over real book executables, read through the reader core: what
// page production adds (page variables, movies written out, its errors) is
// what the search sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "container/BookWriter.h"
#include "reader/ReaderCore.h"
#include "search/SearchRun.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets its own fresh temporary folder. Open writes the book executable there and points
// the reader's temporary root at it, so TearDown removes everything a test produced.
class SearchBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quire-search-test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in pattern's buffer, so afterwards pattern holds the
    // created folder's name. A null result means no folder was made, and the ASSERT ends SetUp.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The core is destroyed before its temporary root is removed, so nothing of the reader is
    // still in use while the tree goes.
    core_.reset();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Throws runtime_error with the builder's or the reader's message, so a test that cannot open
  // its book stops there. Each call replaces core_, and the returned reference lives until the
  // next Open or TearDown.
  ReaderCore& Open(const std::vector<StoredFile>& files, const BookSettings& settings) {
    auto bytes = BuildBookExecutable(files, settings);
    if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
    const fs::path path = folder_ / "book.exe";
    // The temporary stream is closed at the end of this statement, so the whole executable is on
    // disk before ReaderCore::Open reads it.
    std::ofstream(path, std::ios::binary) << *bytes;
    ReaderOptions options;
    // Keeps produced files, such as written-out movies, inside the test folder, where the last
    // check of SearchesPagesAsTheyAreServed looks for clip.swf.
    options.temp_root = folder_.string();
    auto core = ReaderCore::Open(path.string(), options);
    if (!core.ok()) throw std::runtime_error(core.status().message());
    core_ = std::move(core.value());
    return *core_;
  }

  // The default SearchMark "*" makes the file searchable; passing "" leaves it out of the search,
  // as hidden.htm shows.
  static StoredFile File(std::string name, std::string content, std::string search_mark = "*") {
    return StoredFile{std::move(name), std::move(content), std::move(search_mark), "*", ""};
  }

  fs::path folder_;
  std::unique_ptr<ReaderCore> core_;
};

// Keeps the entries' order, so comparing these lists also checks the order of the hits.
std::vector<std::string> DisplayTexts(const SearchOutcome& outcome) {
  std::vector<std::string> texts;
  for (const SearchEntry& entry : outcome.Entries) texts.push_back(entry.DisplayText);
  return texts;
}

TEST_F(SearchBookTest, SearchesPagesAsTheyAreServed) {
  BookSettings settings;
  settings.BookId = "0123456789ABCDEF";
  settings.PageVariables = {"season=Springtime"};
  ReaderCore& core =
      Open({File("book/index.htm", "<title>Welcome</title><p>Season: <%season%></p>"),
            File("book/notes.txt", "raw <%season%> marker"),
            File("book/hidden.htm", "<title>Hidden</title>Springtime", ""),
            File("book/clip.swf", "FWS movie"),
            File("book/movie.htm", "<title>Movie</title><param name=movie value=clip.swf>film")},
           settings);
  ReaderCore& source = core;

  struct Case {
    const char* why;
    std::string phrase;
    std::vector<std::string> found;
  };
  // hidden.htm also holds "Springtime" but has an empty SearchMark, so the first row finds only
  // Welcome, where the word arrives through the page variable.
  const Case kCases[] = {
      {"a word that reaches the page only through a page variable", "springtime", {"Welcome"}},
      {"a text file is not expanded: its marker stays and is found",
       "<%season%>",
       {"book/notes.txt"}},
      {"the value stands where the marker stood", "season: springtime", {"Welcome"}},
      {"the page that names a movie is searched like any other", "film", {"Movie"}},
  };
  // "season: springtime" matches "Season: Springtime" only after the marker is expanded and the
  // tags around it are removed, with ASCII case ignored.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const SearchOutcome outcome = SearchBook(source, row.phrase);
    // The error message is printed only when the run did not complete.
    EXPECT_EQ(outcome.End, SearchEnd::kCompleted) << outcome.Error.message();
    EXPECT_EQ(DisplayTexts(outcome), row.found);
  }
  // Producing the page wrote its movie out, as browsing it would.
  EXPECT_TRUE(fs::exists(fs::path(core.TempDir()) / "book" / "clip.swf"));
}

TEST_F(SearchBookTest, MovieThatCannotBeWrittenIsSkippedAndTheRunGoesOn) {
  BookSettings settings;
  settings.BookId = "0123456789ABCDEF";
  // The second movie would have to be written below the first one's file.
  ReaderCore& core =
      Open({File("book/first.htm", "<title>First</title>word"), File("book/clip.swf", "FWS"),
            File("book/clip.swf/x", "FWS"),  // stored, so that writing it is tried
            File("book/clash.htm",
                 "<param name=movie value=clip.swf><param name=movie value=clip.swf/x>word"),
            File("book/last.htm", "<title>Last</title>word")},
           settings);
  ReaderCore& source = core;
  const SearchOutcome outcome = SearchBook(source, "word");
  // A movie that cannot be written does not fail the run, unlike a production error, which ends it
  // as kFailed.
  EXPECT_NE(outcome.End, SearchEnd::kFailed);
  // clash.htm has no title, so it is listed by its name; it is still searched after its second
  // movie fails.
  EXPECT_THAT(DisplayTexts(outcome), ElementsAre("First", "book/clash.htm", "Last"));
  // Three files searched: first.htm, clash.htm and last.htm. The stored .swf entries are not among
  // them.
  EXPECT_EQ(outcome.Progress.FilesSearched, 3u);
}

}  // namespace
}  // namespace quire
