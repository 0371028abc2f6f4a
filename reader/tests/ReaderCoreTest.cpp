/*
 * Tests the reader core and its navigation on small books that BuildBookExecutable builds in
 * memory, writes into a scratch folder and opens from there. Most tests fill a TestBook (stored
 * files plus settings) and open it with OpenBook, which also makes the scratch folder the
 * temporary root. They then check what Serve, ServedBytes and ProducePage return, which movie
 * files land below TempDir, how the virtual site finds file-table lines, and which calls
 * ReaderNavigation makes on a host that records them. Most tests walk a table of cases, each under
 * a SCOPED_TRACE that names why the case matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "container/BookWriter.h"
#include "reader/ReaderCore.h"
#include "reader/ReaderNavigation.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// A scratch folder per test, used as the temporary root and for the book.
class ScratchFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, which is why pattern.data()
  // is passed and the string is read only afterwards. A null return throws, so a test fails before
  // it uses a folder that was never made.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "quire-reader-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Uses the error_code overload so that a failed removal never throws from a destructor. In each
  // test the folder is declared before the core, so the core is destroyed first and its own
  // temporary folder is removed before this one is.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// If the file cannot be opened, the stream has no data and this returns an empty string instead of
// throwing, so a comparison with the expected bytes simply fails.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `sequence` goes into the fourth field of StoredFile. The back-and-next test shows that an empty
// value leaves a page out of the page sequence, while the default "*" keeps it in.
StoredFile Page(std::string name, std::string content, std::string sequence = "*") {
  return StoredFile{std::move(name), std::move(content), "*", std::move(sequence), ""};
}

// The files and the settings that are handed together to BuildBookExecutable.
struct TestBook {
  std::vector<StoredFile> files;
  BookSettings settings;
};

// Writes the book into `folder` and opens it with `folder` as temporary root.
// Notes the core makes go to `notes` when given.
std::unique_ptr<ReaderCore> OpenBook(const ScratchFolder& folder, const TestBook& book,
                                     std::vector<std::string>* notes = nullptr) {
  // The book is written to book.exe and opened by its path rather than from memory. A failure to
  // build or to open throws runtime_error carrying the message, which ends the test.
  auto bytes = BuildBookExecutable(book.files, book.settings);
  if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
  const fs::path path = folder.path() / "book.exe";
  std::ofstream(path, std::ios::binary) << *bytes;
  ReaderOptions options;
  options.temp_root = folder.path().string();
  // The lambda keeps only the pointer, so `notes` must outlive the core; the tests that pass it
  // declare the vector before the core.
  if (notes != nullptr) options.note = [notes](const std::string& text) { notes->push_back(text); };
  auto core = ReaderCore::Open(path.string(), options);
  if (!core.ok()) throw std::runtime_error(core.status().message());
  return std::move(core.value());
}

TestBook SampleBook() {
  TestBook book;
  // The length 10 in intro.swf's content keeps the embedded NUL and the bytes after it, which a
  // plain C-string literal would cut off.
  book.files = {
      Page("book/index.htm", "<html><title><%title%></title>Hello <%TITLE%> <% title %></html>"),
      Page("book/notes.txt", "plain <%title%>"),
      Page("book/style.css", "p { content: '<%title%>' }", ""),
      Page("book/intro.swf", std::string("FWS\0\x01movie", 10), ""),
      Page("book/movie.htm", "<param name='movie' value='intro.swf'>"),
      Page("book/empty.htm", ""),
  };
  // The movie tests expect the temporary folder's name to start with this id followed by a dot.
  book.settings.BookId = "0123456789ABCDEF";
  book.settings.PageVariables = {"title=Spring"};
  book.settings.SequentialNavigation = true;
  return book;
}

// Writes the page into a fresh stream each time, so a test can compare its result with the view
// that ServedBytes returns.
std::string Produce(ReaderCore& core, const std::string& name) {
  MemoryStream output;
  core.ProducePage(name, output);
  return output.Data();
}

// The query "x=1" changes no case. The type follows the name alone, so a name the book lacks still
// gets "text/html". Only the HTML page has its markers expanded.
TEST(ReaderCoreServeTest, ServesEachFileAsTheBrowserReceivesIt) {
  ScratchFolder folder;
  auto core = OpenBook(folder, SampleBook());
  struct Case {
    const char* why;
    const char* name;
    const char* type;
    std::string bytes;
  };
  const Case kCases[] = {
      {"HTML page with its variables expanded, spaced marker kept", "book/index.htm", "text/html",
       "<html><title>Spring</title>Hello Spring <% title %></html>"},
      {"another letter case finds the same page, still HTML", "BOOK/INDEX.HTM", "text/html",
       "<html><title>Spring</title>Hello Spring <% title %></html>"},
      {"plain text is served byte for byte", "book/notes.txt", "text/plain", "plain <%title%>"},
      {"style sheets too", "book/style.css", "text/css", "p { content: '<%title%>' }"},
      {"an empty stored file yields no bytes", "book/empty.htm", "text/html", ""},
      {"a name the book lacks yields no bytes", "book/missing.htm", "text/html", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    std::string type;
    auto content = std::make_unique<MemoryStream>();
    core->Serve(row.name, "x=1", type, content);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(content->Data(), row.bytes);
  }
}

// ServedBytes either hands on the stored bytes as a view into the container's mapping, or produces
// the page into `scratch`. The scratch stream starts out holding "left over", so the test would
// catch a view that kept earlier contents.
TEST(ReaderCoreServeTest, PageViewsGiveWhatProductionWritesCopyingOnlyChangedPages) {
  ScratchFolder folder;
  TestBook book = SampleBook();
  book.files.push_back(Page("book/plain.htm", "<p>no markers</p>"));
  book.files.push_back(Page("book/percent.htm", "<p>100% <b>sure</b></p>"));
  book.settings.HasSalesPage = true;
  book.settings.SalesPageText = "<p><%title%></p>";
  auto core = OpenBook(folder, book);
  const std::string_view mapping = core->Container().FileBytes();
  struct Case {
    const char* why;
    const char* name;
    bool in_mapping;
  };
  const Case kCases[] = {
      {"a page without markers is handed on as stored", "book/plain.htm", true},
      {"a lone percent sign is no marker", "book/percent.htm", true},
      {"another letter case finds the same page", "BOOK/PLAIN.HTM", true},
      {"no HTML: the stored bytes, markers and all", "book/notes.txt", true},
      {"a page with page variables is produced", "book/index.htm", false},
      {"a page with a movie is produced, the movie written", "book/movie.htm", false},
      {"the stored start page", "book/___sales___.html", false},
      {"an empty file", "book/empty.htm", false},
      {"a name the book lacks", "book/missing.htm", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    MemoryStream scratch;
    scratch.Write("left over");
    const std::string_view view = core->ServedBytes(row.name, scratch);
    EXPECT_EQ(std::string(view), Produce(*core, row.name));
    // Checks that the view lies entirely within [mapping.data(), mapping.data() + mapping.size()].
    // An empty view counts as outside, which is why the empty file and the missing name expect
    // false.
    const bool in_mapping = !view.empty() && view.data() >= mapping.data() &&
                            view.data() + view.size() <= mapping.data() + mapping.size();
    EXPECT_EQ(in_mapping, row.in_mapping);
  }
  // Producing movie.htm above wrote intro.swf. TempDir ends in "/", so a relative name can be
  // appended to it directly.
  EXPECT_TRUE(fs::exists(core->TempDir() + "book/intro.swf"));
}

// The start page comes from the settings text. It is served as stored: its marker is not expanded
// and its movie tag is not rewritten.
TEST(ReaderCoreServeTest, StoredStartPageIsServedUntouchedUnderItsExactName) {
  ScratchFolder folder;
  TestBook book = SampleBook();
  book.settings.HasSalesPage = true;
  book.settings.SalesPageText = "<p><%title%><param name=movie value=intro.swf></p>";
  auto core = OpenBook(folder, book);
  EXPECT_EQ(Produce(*core, "book/___sales___.html"), book.settings.SalesPageText);
  // Only the exact name reaches the start page; another letter case goes to the file table, which
  // has no such line, and so yields no bytes.
  EXPECT_EQ(Produce(*core, "BOOK/___SALES___.HTML"), "");  // looked up in the file table
  EXPECT_EQ(core->HomePage(), "book/___sales___.html");
  // The start page has no line in the file table, so its index is -1.
  EXPECT_EQ(core->HomePageIndex(), -1);
  EXPECT_NE(FindSiteFile(&core->Site(), "book/___sales___.html"), nullptr);
  // No movie was written, because the start page's tag was never processed.
  EXPECT_TRUE(core->TempDir().empty());  // nothing was extracted
}

// Each case opens a fresh book. Variables apply one after another over the whole page, as in the
// fuzz target's slow way. For example, with {"a=<%b%>", "b=X"}, "[<%a%>]" first becomes "[<%b%>]",
// and b then makes it "[X]". In the reverse order b finds nothing to replace, so the result keeps
// "<%b%>".
TEST(ReaderCoreServeTest, PageVariablesApplyInOrder) {
  struct Case {
    const char* why;
    std::vector<std::string> variables;
    std::string page;
    std::string expected;
  };
  const Case kCases[] = {
      {"any letter case of the marker",
       {"title=Spring"},
       "<%title%><%TITLE%><%Title%>",
       "SpringSpringSpring"},
      {"a value naming a later variable is expanded by it", {"a=<%b%>", "b=X"}, "[<%a%>]", "[X]"},
      {"never by an earlier one", {"b=X", "a=<%b%>"}, "[<%a%>]", "[<%b%>]"},
      {"repeated names take the first value", {"n=1", "N=2"}, "<%n%>", "1"},
      {"unknown markers stay", {"a=1"}, "<%b%> <%a", "<%b%> <%a"},
      {"code-page letters fold too", {"\xC9t\xE9=summer"}, "<%\xE9T\xC9%>", "summer"},
      {"a value may hold '='", {"eq=a=b"}, "<%eq%>", "a=b"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    TestBook book;
    book.files = {Page("book/a.htm", row.page)};
    book.settings.PageVariables = row.variables;
    auto core = OpenBook(folder, book);
    EXPECT_EQ(Produce(*core, "book/a.htm"), row.expected);
  }
}

// TempDir is "<root>/<BookId>.XXXXXX/" with a trailing slash. With the slash, parent_path() gives
// the folder itself and a second parent_path() gives the root, which is what the checks below
// expect.
TEST(ReaderCoreMovieTest, MovieIsWrittenToAPrivateFolderNamedAfterTheBook) {
  ScratchFolder folder;
  auto core = OpenBook(folder, SampleBook());
  const std::string page = Produce(*core, "book/movie.htm");

  const std::string dir = core->TempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(fs::path(dir).parent_path().parent_path(), folder.path());
  EXPECT_THAT(fs::path(dir).parent_path().filename().string(),
              testing::StartsWith("0123456789ABCDEF."));
  EXPECT_EQ(page, "<param name=\"movie\" value=\"file://" + dir + "book/intro.swf\">");
  EXPECT_EQ(ReadWholeFile(dir + "book/intro.swf"), std::string("FWS\0\x01movie", 10));
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  // stat follows the trailing slash to the folder; only the permission bits are compared, so the
  // folder must be private to its owner.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  core->RemoveTempDir();
  EXPECT_FALSE(fs::exists(dir));
}

// A value that climbs out of the folder, uses backslashes or names a drive is left as written, and
// nothing named escaped.swf appears in the scratch folder or in its parent.
TEST(ReaderCoreMovieTest, HostileNamesNeverWriteOutsideTheFolder) {
  struct Case {
    const char* why;
    std::string param_value;
  };
  const Case kCases[] = {
      {"parent folders", "../../escaped.swf"},
      {"parent folders with backslashes", "..\\..\\escaped.swf"},
      {"a drive letter", "C:\\escaped.swf"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    TestBook book = SampleBook();
    const std::string html = "<param name=movie value=" + row.param_value + ">";
    book.files.push_back(Page("book/evil.htm", html));
    auto core = OpenBook(folder, book);
    EXPECT_EQ(Produce(*core, "book/evil.htm"), html);  // left as written
    EXPECT_FALSE(fs::exists(folder.path() / "escaped.swf"));
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "escaped.swf"));
  }
}

// Whatever the id holds, whether a climb, nothing, a slash or an absolute path, the folder must
// still lie two levels below the temporary root.
TEST(ReaderCoreMovieTest, BookIdThatIsNoIdentifierStaysInTheTemporaryRoot) {
  for (const char* book_id : {"../..", "", "a/b", "/etc"}) {
    SCOPED_TRACE(book_id);
    ScratchFolder folder;
    TestBook book = SampleBook();
    book.settings.BookId = book_id;
    auto core = OpenBook(folder, book);
    Produce(*core, "book/movie.htm");
    EXPECT_EQ(fs::path(core->TempDir()).parent_path().parent_path(), folder.path());
  }
}

// The foreign folder has exactly the book's name, without the suffix that mkdtemp adds, so it is
// not this run's folder. The two links inside the run's folder point to a file and to a folder
// outside it. After shutdown the run's folder must be gone while the link targets survive, which
// means removal does not follow links.
TEST(ReaderCoreMovieTest, RemovalLeavesForeignFoldersAndLinkTargetsAlone) {
  ScratchFolder folder;
  // A folder of the book's name that is not this run's.
  const fs::path foreign = folder.path() / "0123456789ABCDEF";
  fs::create_directory(foreign);
  std::ofstream(foreign / "keep.txt") << "keep";
  const fs::path outside = folder.path() / "outside.txt";
  std::ofstream(outside) << "outside";

  auto core = OpenBook(folder, SampleBook());
  Produce(*core, "book/movie.htm");
  fs::create_symlink(outside, core->TempDir() + "link");
  fs::create_directory_symlink(foreign, core->TempDir() + "dirlink");
  // The path is read before the reset, because TempDir is a member of the core that is about to be
  // destroyed.
  const std::string dir = core->TempDir();
  core.reset();  // shutting down removes the folder

  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(ReadWholeFile(outside), "outside");
  EXPECT_EQ(ReadWholeFile(foreign / "keep.txt"), "keep");
}

// A page that names itself is written out with its own tag unchanged, so producing it does not
// recurse. The page served still has its tag rewritten to the copy.
TEST(ReaderCoreMovieTest, PagesNamingThemselvesAsMoviesEnd) {
  ScratchFolder folder;
  TestBook book;
  book.files = {
      Page("book/self.htm", "<param name=movie value=self.htm>"),
      Page("book/a.htm", "A<param name=movie value=b.htm>"),
      Page("book/b.htm", "B<param name=movie value=a.htm>"),
  };
  auto core = OpenBook(folder, book);
  const std::string self = Produce(*core, "book/self.htm");
  EXPECT_THAT(self, testing::HasSubstr("book/self.htm\">"));
  // The copy written out is the page with its own reference left as written.
  EXPECT_EQ(ReadWholeFile(core->TempDir() + "book/self.htm"), "<param name=movie value=self.htm>");

  // Producing a.htm writes b.htm as produced, with its tag pointing at a.htm rewritten. The inner
  // copy of a.htm is then written as stored, which ends the loop.
  const std::string a = Produce(*core, "book/a.htm");
  EXPECT_THAT(a, testing::StartsWith("A<param name=\"movie\""));
  // b.htm, written while a.htm is produced, names a.htm again: that inner
  // a.htm is written with its reference left as written.
  EXPECT_THAT(ReadWholeFile(core->TempDir() + "book/b.htm"),
              testing::StartsWith("B<param name=\"movie\""));
  EXPECT_EQ(ReadWholeFile(core->TempDir() + "book/a.htm"), "A<param name=movie value=b.htm>");
}

// clash.htm writes sub/a.swf first, which makes "sub" a folder, then intro.swf as a file, and only
// then the second movie. A movie that fails gives exactly one note. Its tag is left as written,
// the other tags are still rewritten, and the rest of the page is still served.
TEST(ReaderCoreMovieTest, AMovieThatCannotBeWrittenIsSkippedAndThePageServed) {
  struct Case {
    const char* why;
    std::string second_movie;
    const char* note;
  };
  const Case kCases[] = {
      // "book/intro.swf" written first makes it a file; a movie below it
      // then needs it to be a folder.
      {"a file where a folder must be", "intro.swf/x", "intro.swf/x\" skipped: Refused to write"},
      {"a folder where the file must be", "sub", "/sub\" skipped: Refused to write"},
      {"a name part longer than the system allows", std::string(300, 'n') + ".swf",
       "File name too long"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    TestBook book = SampleBook();
    book.files.push_back(Page("book/sub/a.swf", "FWS"));
    // Stored, since a movie the book does not store is never written.
    book.files.push_back(Page("book/" + row.second_movie, "FWS"));
    const std::string second = "<param name=movie value=" + row.second_movie + ">";
    book.files.push_back(Page("book/clash.htm",
                              "<param name=movie value=sub/a.swf>"
                              "<param name=movie value=intro.swf>" +
                                  second + "<p>text</p>"));
    std::vector<std::string> notes;
    auto core = OpenBook(folder, book, &notes);
    const std::string page = Produce(*core, "book/clash.htm");
    EXPECT_THAT(page, testing::EndsWith(second + "<p>text</p>"));  // left as written
    EXPECT_THAT(page, testing::HasSubstr("book/intro.swf\">"));    // the others rewritten
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], testing::HasSubstr(row.note));
  }
}

// The test checks that every movie tag in p0 is rewritten and that each other page's file starts
// with its own paragraph.
TEST(ReaderCoreMovieTest, PagesNamingEachOtherAsMoviesAreEachWrittenOnce) {
  // Every page names every other one as a movie: nesting alone would
  // produce (k-1)!/(k-8)! pages; each is produced and written once.
  for (const int count : {10, 12}) {
    SCOPED_TRACE(count);
    ScratchFolder folder;
    TestBook book;
    for (int i = 0; i < count; ++i) {
      std::string html = "<p>" + std::to_string(i) + "</p>";
      for (int j = 0; j < count; ++j) {
        if (j != i) html += "<param name=movie value=p" + std::to_string(j) + ".htm>";
      }
      book.files.push_back(Page("book/p" + std::to_string(i) + ".htm", html));
    }
    auto core = OpenBook(folder, book);
    const std::string page = Produce(*core, "book/p0.htm");
    EXPECT_EQ(page.find("value=p"), std::string::npos) << "every movie rewritten";
    for (int j = 1; j < count; ++j) {
      const std::string written =
          ReadWholeFile(core->TempDir() + "book/p" + std::to_string(j) + ".htm");
      EXPECT_THAT(written, testing::StartsWith("<p>" + std::to_string(j) + "</p>"));
    }
  }
}

// In the address, '?' and '#' are encoded so they are not read as a query or fragment. '%' becomes
// %25, so "%2e%2e" does not decode into "..". The Windows-1252 byte E9 is sent as the UTF-8 pair
// C3 A9, percent-encoded, and '+' becomes %2B. The file itself is written under the raw name.
TEST(ReaderCoreMovieTest, MovieAddressesNameTheFileWritten) {
  struct Case {
    std::string name;     // as the page names it (Windows-1252)
    std::string address;  // after the temporary folder
  };
  const Case kCases[] = {
      {"q?x#f.swf", "book/q%3Fx%23f.swf"},
      {"%2e%2e/up.swf", "book/%252e%252e/up.swf"},
      {"caf\xE9+1.swf", "book/caf%C3%A9%2B1.swf"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    TestBook book = SampleBook();
    book.files.push_back(Page("book/" + row.name, "FWS"));
    book.files.push_back(Page("book/m.htm", "<param name=movie value=\"" + row.name + "\">"));
    auto core = OpenBook(folder, book);
    const std::string page = Produce(*core, "book/m.htm");
    EXPECT_EQ(page,
              "<param name=\"movie\" value=\"file://" + core->TempDir() + row.address + "\">");
    EXPECT_EQ(ReadWholeFile(core->TempDir() + "book/" + row.name), "FWS");
  }
}

// A stored movie is found by the part of its name before '?' or '#', and that query or fragment
// stays in the address. A movie the book does not store leaves the tag as written, adds no note
// and makes no temporary folder.
TEST(ReaderCoreMovieTest, MovieNamesWithAQueryOrNotStored) {
  struct Case {
    const char* why;
    std::string name;     // as the page names it
    std::string address;  // after the temporary folder; empty: the tag is left as written
    std::string written;  // the file written below the temporary folder, if any
  };
  const Case kCases[] = {
      {"a query after a stored movie stays in the address", "player.swf?debug=1",
       "book/player.swf?debug=1", "book/player.swf"},
      {"so does a fragment", "player.swf#start", "book/player.swf#start", "book/player.swf"},
      {"in a sub-folder too", "sub/clip.swf?a=1&b=2", "book/sub/clip.swf?a=1&b=2",
       "book/sub/clip.swf"},
      {"a movie the book does not store", "missing.swf", "", ""},
      {"nor with a query", "missing.swf?x=1", "", ""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    TestBook book = SampleBook();
    book.files.push_back(Page("book/player.swf", "FWS player"));
    book.files.push_back(Page("book/sub/clip.swf", "FWS player"));
    const std::string html = "<param name=movie value=\"" + row.name + "\">";
    book.files.push_back(Page("book/m.htm", html));
    std::vector<std::string> notes;
    auto core = OpenBook(folder, book, &notes);
    const std::string page = Produce(*core, "book/m.htm");
    EXPECT_TRUE(notes.empty());
    if (row.address.empty()) {
      EXPECT_EQ(page, html);
      EXPECT_EQ(core->TempDir(), "") << "no folder, no empty file";
      continue;
    }
    EXPECT_EQ(page,
              "<param name=\"movie\" value=\"file://" + core->TempDir() + row.address + "\">");
    EXPECT_EQ(ReadWholeFile(core->TempDir() + row.written), "FWS player");
  }
}

// Records what the navigation asks of the window.
class FakeHost : public ReaderHost {
 public:
  std::vector<std::string> calls;
  bool fail_navigation = false;
  void NavigateTo(const std::string& url, WindowTarget target) override {
    // The throw comes before anything is recorded, so a failed step leaves no entry in `calls`.
    if (fail_navigation) throw QuireError("navigation failed");
    calls.push_back((target == WindowTarget::kNewWindow ? "new " : "go ") + url);
  }
  void HistoryBack() override {
    calls.push_back("history back");
    throw QuireError("nothing to go back to");
  }
  void HistoryForward() override { calls.push_back("history forward"); }
  void Refresh() override { calls.push_back("refresh"); }
  void StopLoading() override { calls.push_back("stop"); }
  void Print() override { calls.push_back("print"); }
  void CloseMainWindow() override { calls.push_back("close"); }
};

TEST(ReaderNavigationTest, BeforeNavigateRunsCommandsAndRewritesBookPaths) {
  struct Case {
    const char* why;
    const char* url;
    bool cancel;
    bool refuse_new_windows;
    std::vector<std::string> calls;
  };
  const Case kCases[] = {
      {"home runs and is cancelled", "ebook:home", true, false, {"go eapp://book/index.htm"}},
      {"a path goes to its book address",
       "ebook:chapter2.htm",
       true,
       true,
       {"go eapp://book/chapter2.htm"}},
      {"exit closes the window", "ebook:exit", true, false, {"close"}},
      {"refresh's stored spelling", "ebook:ferfesh", true, false, {"refresh"}},
      {"print", "ebook:print", true, false, {"print"}},
      {"a web address goes ahead and lets new windows through",
       "http://example.org/",
       false,
       false,
       {}},
      {"an address merely holding eapp:// refuses them",
       "http://x/?u=eapp://book/a",
       false,
       true,
       {}},
      {"a book address goes ahead", "eapp://book/a.htm", false, true, {}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    ScratchFolder folder;
    auto core = OpenBook(folder, SampleBook());
    FakeHost host;
    ReaderNavigation navigation(*core);
    navigation.SetHost(&host);
    EXPECT_EQ(navigation.BeforeNavigate(row.url), row.cancel);
    EXPECT_EQ(navigation.RefuseNewWindows(), row.refuse_new_windows);
    EXPECT_EQ(host.calls, row.calls);
  }
}

// The files sit at indexes 0 to 3. The picture p.jpg at index 1 and the unmarked b.htm at index 2
// are not in the page sequence, so the only step from a.htm (index 0) is to c.html (index 3), and
// back again.
TEST(ReaderNavigationTest, BackAndNextWalkThePageSequence) {
  ScratchFolder folder;
  TestBook book;
  book.files = {Page("book/a.htm", "a"), Page("book/p.jpg", "p"), Page("book/b.htm", "b", ""),
                Page("book/c.html", "c")};
  book.settings.SequentialNavigation = true;
  auto core = OpenBook(folder, book);
  FakeHost host;
  ReaderNavigation navigation(*core);
  navigation.SetHost(&host);
  EXPECT_EQ(navigation.CurrentPageIndex(), 0);

  navigation.GoPreviousPage();  // at the first page: nothing
  navigation.GoNextPage();      // skips the picture and the unmarked page
  EXPECT_EQ(navigation.CurrentPageIndex(), 3);
  // A second window on the same book starts at home and keeps its own place.
  FakeHost other_host;
  ReaderNavigation other(*core);
  other.SetHost(&other_host);
  EXPECT_EQ(other.CurrentPageIndex(), 0);
  EXPECT_TRUE(other.RefuseNewWindows());
  other.GoNextPage();
  EXPECT_EQ(other_host.calls, std::vector<std::string>{"go eapp://book/c.html"});
  EXPECT_TRUE(other.BeforeNavigate("ebook:home"));
  EXPECT_EQ(other.CurrentPageIndex(), 0);
  navigation.GoNextPage();  // at the last page: nothing
  host.fail_navigation = true;
  // The host throws, so no call is recorded and the position stays at 3. The later "ebook:back"
  // then reaches a.htm with the host working again.
  navigation.GoPreviousPage();  // a failed step keeps the position
  EXPECT_EQ(navigation.CurrentPageIndex(), 3);
  host.fail_navigation = false;
  navigation.BeforeNavigate("ebook:back");
  EXPECT_EQ(navigation.CurrentPageIndex(), 0);
  navigation.GoHomePage();
  // The failed step is missing from the list, and both "ebook:back" and GoHomePage lead to a.htm.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"go eapp://book/c.html", "go eapp://book/a.htm",
                                                  "go eapp://book/a.htm"}));
}

// Without sequential navigation, back and next go to the host's history. HistoryBack's throw is
// swallowed, the page index stays 0, and kSearch is not handled here, so RunCommand returns false.
TEST(ReaderNavigationTest, WithoutSequentialNavigationBackAndNextUseTheHistory) {
  ScratchFolder folder;
  TestBook book = SampleBook();
  book.settings.SequentialNavigation = false;
  auto core = OpenBook(folder, book);
  FakeHost host;
  ReaderNavigation navigation(*core);
  navigation.SetHost(&host);
  navigation.GoPreviousPage();  // the history's error is swallowed
  navigation.GoNextPage();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"history back", "history forward"}));
  EXPECT_EQ(navigation.CurrentPageIndex(), 0);
  EXPECT_FALSE(navigation.RunCommand(ReaderCommand::kSearch));  // the window's own
}

// The site finds a book's files the way it would if every file-table line had
// been added as a site file: first match in table order, ASCII case only.
TEST(ReaderCoreSiteTest, SiteFindsTheFileTableAsIfEveryLineWereAdded) {
  ScratchFolder folder;
  TestBook book;
  book.files = {
      Page("book/index.htm", "0"),      // 0
      Page("BOOK/INDEX.HTM", "1"),      // 1: equal but for ASCII case
      Page("book/\xC9t\xE9.htm", "2"),  // 2: "Été"
      Page("book/\xE9t\xE9.htm", "3"),  // 3: "été", equal to 2 only in the code page
      Page("book/dup.htm", "4"),        // 4
      Page("book/other.htm", "5"),      // 5
      Page("book/dup.htm", "6"),        // 6: exact duplicate of 4
      Page("book/Dup.htm", "7"),        // 7
  };
  book.settings.HasSalesPage = true;
  book.settings.SalesPageText = "<p>start</p>";
  auto core = OpenBook(folder, book);
  VirtualSite& site = core->Site();
  // The start page is added after the 8 table lines, at index 8.
  ASSERT_EQ(site.WebSiteFiles().Count(), book.files.size() + 1) << "the start page comes last";

  struct Case {
    const char* why;
    std::string path;
    int index;  // -1: none
  };
  const auto check = [&site](const std::vector<Case>& cases) {
    for (const Case& row : cases) {
      SCOPED_TRACE(row.why);
      const SiteFile* found = FindSiteFile(&site, row.path);
      if (row.index < 0) {
        EXPECT_EQ(found, nullptr);
        continue;
      }
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Index(), static_cast<std::size_t>(row.index));
      // Every file the site finds must be served.
      EXPECT_TRUE(found->OnServe());
    }
  };
  check({
      {"the first of two names equal but for ASCII case", "Book/Index.HTM", 0},
      {"an accented small letter is not its capital", "book/\xE9t\xE9.htm", 3},
      {"the capital in its own case", "BOOK/\xC9t\xE9.HTM", 2},
      {"a mix of the two names neither", "book/\xE9t\xC9.htm", -1},
      {"the first of three duplicates", "BOOK/DUP.HTM", 4},
      {"the stored start page, after the table", "book/___sales___.html", 8},
      {"a name the book lacks", "book/missing.htm", -1},
  });
  // The stored name keeps its own letter case.
  EXPECT_EQ(site.WebSiteFiles().Item(3).VirtualName(), "book/\xE9t\xE9.htm");

  // Renamed files: the next of the same name takes over; a file renamed to
  // an earlier file's name comes after it.
  site.WebSiteFiles().Item(4).SetVirtualName("book/moved.htm");
  site.WebSiteFiles().Item(3).SetVirtualName("BOOK/\xC9T\xE9.HTM");
  check({
      {"the next duplicate", "book/dup.htm", 6},
      {"the renamed one by its new name", "book/MOVED.htm", 4},
      {"renamed to an earlier file's name", "book/\xC9t\xE9.htm", 2},
      {"the old name is gone", "book/\xE9t\xE9.htm", -1},
  });
  // Once item 2 is renamed to "x", the same lookup falls through to item 3.
  site.WebSiteFiles().Item(2).SetVirtualName("x");
  check({{"the earlier file renamed away leaves the later one", "book/\xC9t\xE9.htm", 3}});
}

// Opening leaves the names unindexed; the window has them indexed on a
// thread of its own once its first page is in, while lookups go on.
TEST(ReaderCoreSiteTest, NamesAreIndexedAheadWhileLookupsGoOn) {
  // Both passes open a new book.exe in the same folder. The core from the first pass is destroyed
  // at the end of its iteration, before the second pass opens the book again.
  ScratchFolder folder;
  TestBook book;
  for (int i = 0; i < 3000; ++i) {
    book.files.push_back(Page("book/p" + std::to_string(i) + ".htm", std::to_string(i)));
  }
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "waiting for the index" : "closing the book while it is indexed");
    auto core = OpenBook(folder, book);
    EXPECT_FALSE(core->Container().FileNamesIndexed());
    core->IndexFileNamesAhead();
    core->IndexFileNamesAhead();  // once is enough
    // The lookups run while the indexing thread may still be working, take upper-case names and
    // walk down from 2999 in steps of 331; each must find its own line.
    for (int i = 2999; i >= 0; i -= 331) {
      const SiteFile* found = FindSiteFile(&core->Site(), "BOOK/P" + std::to_string(i) + ".HTM");
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Index(), static_cast<std::size_t>(i));
    }
    // In the second pass nothing waits, so the core is destroyed at the end of the iteration while
    // indexing may still be running.
    if (wait) {
      core->Container().IndexFileNames();  // waits for the thread's
      EXPECT_TRUE(core->Container().FileNamesIndexed());
      EXPECT_EQ(FindSiteFile(&core->Site(), "book/p3000.htm"), nullptr);
    }
  }
}

// The options are left at their defaults. A file that is no book must fail with a message that is
// not empty.
TEST(ReaderCoreTest, OpenFailsWithTheContainersMessage) {
  ScratchFolder folder;
  const fs::path path = folder.path() / "plain.bin";
  std::ofstream(path) << "not a book";
  auto core = ReaderCore::Open(path.string());
  ASSERT_FALSE(core.ok());
  EXPECT_FALSE(core.status().message().empty());
}

}  // namespace
}  // namespace quire
