/*
 * Tests the search run against FakeSource, an in-memory book, and the conversion of typed UTF-8
 * phrases to the book's code page. FakeSource serves each file from the scratch stream, as a
 * produced page is served. It records the order of productions, optionally into a log shared
 * across copies on several threads, and can throw on one named file. The cases cover how phrases
 * match, ASCII case folding, entry positions and display text, eligibility, and the events a
 * listener hears, including stops and failures. The threaded run must tell the listener exactly
 * what the run alone tells it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "search/SearchRun.h"
#include "support/Status.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A book in memory: file-table lines and the bytes each name produces. It
// records every production and can fail one of them as a movie write would.
class FakeSource : public SearchSource {
 public:
  // `line` is a whole file-table line, "name=SearchMark\tSequenceMark\t\tOffset".
  FakeSource& Add(std::string line, std::string content = "") {
    // The name is everything before the first '='. A line without '=' keeps its whole text as the
    // name.
    const std::string name = line.substr(0, line.find('='));
    // Contents are keyed by the exact name, so names differing only in letter case each keep their
    // own bytes.
    contents_[name] = std::move(content);
    table_.push_back(std::move(line));
    return *this;
  }
  // A searchable file: SearchMark "*".
  FakeSource& Page(const std::string& name, std::string content) {
    // SearchMark "*", SequenceMark "*", an empty third field, offset 0.
    return Add(name + "=*\t*\t\t0", std::move(content));
  }
  // The threaded test passes an empty name for rows that must not fail; no page in these books has
  // that name.
  void FailOn(std::string name) { fail_on_ = std::move(name); }

  const std::vector<std::string>& FileTable() const override { return table_; }
  std::optional<std::size_t> FindFileTableLine(std::string_view name) const override {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      // The first line whose name matches ignoring case is returned. The eligibility cases rely on
      // this when a later line differs from an earlier one only in case.
      if (EqualsIgnoringCase1252(NameOfLine(table_[i]), name)) return i;
    }
    return std::nullopt;
  }
  std::string_view ServedBytes(const std::string& name, MemoryStream& scratch) override {
    scratch.Clear();
    // Recorded before any failure is thrown, so a failing file still appears in produced.
    produced.push_back(name);
    if (shared_log) {
      // Copies running on several threads share one log, so each push is made under its mutex.
      const std::lock_guard<std::mutex> lock(shared_log->mutex);
      shared_log->names.push_back(name);
    }
    // The message of this error is what outcome.Error must carry after a failed run.
    if (name == fail_on_) throw QuireError("Cannot write movie \"/tmp/x/book/m.swf\"");
    // Served from the scratch stream, as a produced page is: the run must
    // read it before it asks for the next file.
    scratch.Write(contents_[name]);
    // The view points into scratch and stays valid only until the next call clears it.
    return scratch.Data();
  }

  // Belongs to this object alone and has no lock; the threaded test reads shared_log instead.
  std::vector<std::string> produced;
  // Productions of several copies of one book, on several threads.
  struct SharedLog {
    std::mutex mutex;
    std::vector<std::string> names;
  };
  // Null unless set; copies made from one FakeSource keep the same pointer.
  std::shared_ptr<SharedLog> shared_log;

 private:
  std::vector<std::string> table_;
  std::map<std::string, std::string> contents_;
  std::string fail_on_;
};

std::vector<std::string> DisplayTexts(const SearchOutcome& outcome) {
  std::vector<std::string> texts;
  for (const SearchEntry& entry : outcome.Entries) texts.push_back(entry.DisplayText);
  return texts;
}

// A small book holding one of each kind of file the search treats apart.
FakeSource SampleBook() {
  // File-table positions run from 0 to 11. hidden.htm, at position 9, has an empty SearchMark, and
  // same1 and same2 sit at 10 and 11.
  FakeSource book;
  book.Page("book/index.htm",
            "<html><head><title>Contents</title></head><body>"
            "<h1>Chapter One</h1><p>one<b>two</b> &amp; <img alt=\"hiddenword\" src=x.gif>"
            "<script>var scriptword = 1;</script></body></html>")
      .Page("book/upper.HTM", "<HTML><TITLE>Shouting</TITLE><BODY>Chapter \xC9lan</BODY></HTML>")
      .Page("book/notitle.htm", "<p>chapter without a title, \xE9tude</p>")
      .Page("book/emptytitle.html", "<title></title><p>titleonlyword nowhere else? no: chapter</p>")
      .Page("book/titled.htm", "<title>Only In Title Xyzzy</title><p>body text</p>")
      .Page("book/style.css", "p.chapter { color: red }")
      .Page("book/notes.txt", "Plain <b>chapter</b> notes")
      .Page("book/data.xml", "<chapter>content</chapter>")
      .Page("book/picture.gif", "GIF89a chapter")
      .Add("book/hidden.htm=\t*\t\t0", "<title>Hidden</title>chapter")
      .Page("book/same1.htm", "<title>Twin</title>twin page one")
      .Page("book/same2.htm", "<title>Twin</title>twin page two");
  return book;
}

struct PhraseCase {
  const char* why;
  std::string phrase;  // bytes in the book's code page
  std::vector<std::string> found;
};

TEST(SearchRunTest, FindsPhrasesAsThePageTextHoldsThem) {
  // Example: "chapter" gives seven entries. titled.htm lacks the word, picture.gif is not a text
  // type, and hidden.htm has no SearchMark. emptytitle.html is listed by name, because its empty
  // title does not match.
  const PhraseCase kCases[] = {
      {"ASCII letters compare without case; file-table order; css, txt, xml by name",
       "chapter",
       {"Contents", "Shouting", "book/notitle.htm", "book/emptytitle.html", "book/style.css",
        "book/notes.txt", "book/data.xml"}},
      {"upper-case phrase finds the same",
       "CHAPTER",
       {"Contents", "Shouting", "book/notitle.htm", "book/emptytitle.html", "book/style.css",
        "book/notes.txt", "book/data.xml"}},
      {"mixed case too",
       "Chapter",
       {"Contents", "Shouting", "book/notitle.htm", "book/emptytitle.html", "book/style.css",
        "book/notes.txt", "book/data.xml"}},
      {"a phrase across a tag in the source is found joined", "onetwo", {"Contents"}},
      {"but not with the space the tag never held", "one two", {}},
      {"an entity is found by its text", "&amp;", {"Contents"}},
      {"not by the character it stands for", "two & ", {}},
      {"alternative text goes with its tag", "hiddenword", {}},
      {"script content is text", "scriptword", {"Contents"}},
      {"the title's text is page text", "xyzzy", {"Only In Title Xyzzy"}},
      {"letters outside A-Z match only in the same case: upper", "\xC9lan", {"Shouting"}},
      {"letters outside A-Z match only in the same case: lower", "\xE9lan", {}},
      {"lower-case accented letter in its own case", "\xE9tude", {"book/notitle.htm"}},
      {"an XML file is searched with its tags", "<chapter>", {"book/data.xml"}},
      {"a text file keeps its tags", "<b>chapter</b>", {"book/notes.txt"}},
      {"an HTML page does not", "<b>", {"book/notes.txt"}},
      {"two pages with one title give two entries", "twin page", {"Twin", "Twin"}},
      {"the phrase is not trimmed", " chapter", {"book/emptytitle.html"}},
      {"an empty phrase finds nothing", "", {}},
      {"a phrase longer than every page", std::string(500, 'a'), {}},
  };
  // A fresh book for each row, so productions from earlier rows do not accumulate.
  for (const PhraseCase& row : kCases) {
    SCOPED_TRACE(row.why);
    FakeSource book = SampleBook();
    const SearchOutcome outcome = SearchBook(book, row.phrase);
    EXPECT_EQ(outcome.End, SearchEnd::kCompleted);
    EXPECT_EQ(DisplayTexts(outcome), row.found);
  }
}

// "@" and "[" sit on either side of "A" to "Z", and "`" and "{" on either side of "a" to "z". Only
// the letters between them fold, so "@az[ `az{" matches "@AZ[ `az{" while "`az{ `az{" does not.
TEST(SearchRunTest, LowerCasesExactlyTheAsciiLetters) {
  // Long enough that the bytes go through the eight-at-a-time path and its
  // tail; the neighbours of "A", "Z", "a" and "z" and bytes whose low seven
  // bits are letters must stay as they are.
  FakeSource book;
  book.Page("book/edges.txt", "0123456789 @AZ[ `az{ \xC1\xDA\xC9 @AZ[");
  struct Case {
    const char* why;
    std::string phrase;
    bool found;
  };
  const Case kCases[] = {
      {"upper-case letters fold", "@az[ `az{", true},
      {"the tail folds too", "\xC9 @az[", true},
      {"'@' and '[' are no letters", "`az{ `az{", false},
      {"bytes above 0x7F never fold", "\xE1", false},
      {"and match themselves", "\xC1\xDA", true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // The book has one page, so a hit gives exactly one entry.
    EXPECT_EQ(SearchBook(book, row.phrase).Entries.size(), row.found ? 1u : 0u);
  }
}

TEST(SearchRunTest, EntriesCarryTheirFileTablePositions) {
  FakeSource book = SampleBook();
  const SearchOutcome outcome = SearchBook(book, "twin");
  // The number is the line's index in the file table: same1.htm is the eleventh line, index 10,
  // and same2.htm index 11.
  EXPECT_THAT(outcome.Entries,
              ElementsAre(SearchEntry{"Twin", 10, "Twin"}, SearchEntry{"Twin", 11, "Twin"}));
  // The same search again gives the same list in the same order.
  EXPECT_EQ(SearchBook(book, "twin").Entries, outcome.Entries);
}

// The list shows a title decoded for people; what is matched and what
// DisplayText holds stay the page's own bytes.
TEST(SearchRunTest, EntriesShowTitlesDecodedAndNamesInUtf8) {
  // The first page declares UTF-8, so its Shown title keeps those bytes, turns the entity into its
  // character's UTF-8 bytes and makes the line break and space one space. The second page is
  // decoded from the book's code page. A title of spaces falls back to the file name, which is
  // itself converted to UTF-8.
  FakeSource book;
  book.Page("book/utf8.htm",
            "<meta charset=\"utf-8\"><title>What\xE2\x80\x99s New &#8212;\n 3.11</title>word")
      .Page("book/cp.htm", "<title>What\x92s New</title>word")
      .Page("book/blank.htm", "<title>  </title>word")
      .Page("book/caf\xE9.txt", "word");
  const SearchOutcome outcome = SearchBook(book, "word");
  ASSERT_EQ(outcome.Entries.size(), 4u);
  const SearchEntry& utf8 = outcome.Entries[0];
  EXPECT_EQ(utf8.DisplayText, "What\xE2\x80\x99s New &#8212;\n 3.11");
  EXPECT_EQ(utf8.Shown, "What\xE2\x80\x99s New \xE2\x80\x94 3.11");
  EXPECT_EQ(outcome.Entries[1].Shown, "What\xE2\x80\x99s New");
  EXPECT_EQ(outcome.Entries[2].Shown, "book/blank.htm");
  EXPECT_EQ(outcome.Entries[3].Shown, "book/caf\xC3\xA9.txt");
  // The entity's text is what a search finds, not its character.
  EXPECT_EQ(SearchBook(book, "&#8212;").Entries.size(), 1u);
}

TEST(SearchRunTest, ProducesOnlyTextFilesWithASearchMark) {
  FakeSource book = SampleBook();
  // An empty phrase finds nothing, but the run still produces and counts every eligible file.
  const SearchOutcome outcome = SearchBook(book, "");
  EXPECT_THAT(outcome.Entries, IsEmpty());
  // Every eligible file is produced even for an empty phrase; the picture
  // (not "text/") and the page without a SearchMark are not.
  EXPECT_THAT(book.produced,
              ElementsAre("book/index.htm", "book/upper.HTM", "book/notitle.htm",
                          "book/emptytitle.html", "book/titled.htm", "book/style.css",
                          "book/notes.txt", "book/data.xml", "book/same1.htm", "book/same2.htm"));
  // Ten of the twelve lines: every line except picture.gif and hidden.htm.
  EXPECT_EQ(outcome.Progress.FilesSearched, 10u);
  EXPECT_EQ(outcome.Progress.FilesEligible, 10u);
}

struct EligibilityCase {
  const char* why;
  std::vector<std::string> lines;
  std::vector<std::string> produced;
};

TEST(SearchRunTest, EligibilityComesFromSearchMarkAndType) {
  // In the last row, BOOK/A.HTM is looked up by name and finds book/a.htm's empty SearchMark, so
  // it is skipped. Book/B.htm finds book/b.htm's "*", so it is produced despite its own empty
  // field.
  const EligibilityCase kCases[] = {
      {"SearchMark is the first TAB field; any text in it counts",
       {"book/a.htm=x\t\t\t0", "book/b.htm=\tx\t\t0"},
       {"book/a.htm"}},
      {"a value without a TAB is the SearchMark entire",
       {"book/a.htm=*", "book/b.htm="},
       {"book/a.htm"}},
      {"a line without '=' has no value", {"book/a.htm"}, {}},
      {"the type comes from the extension, letter case ignored",
       {"book/A.TXT=*\t", "book/b.Css=*\t", "book/c.js=*\t", "book/d=*\t"},
       {"book/A.TXT", "book/b.Css"}},
      {"a name that differs only in case reads the first line's SearchMark",
       {"book/a.htm=\t\t\t0", "BOOK/A.HTM=*\t\t\t10", "book/b.htm=*\t\t\t20",
        "Book/B.htm=\t\t\t30"},
       {"book/b.htm", "Book/B.htm"}},
  };
  for (const EligibilityCase& row : kCases) {
    SCOPED_TRACE(row.why);
    FakeSource book;
    // Every file holds "text", so each produced file is a hit: entries, produced files and
    // eligible files all count the same.
    for (const std::string& line : row.lines) book.Add(line, "text");
    const SearchOutcome outcome = SearchBook(book, "text");
    EXPECT_EQ(book.produced, row.produced);
    EXPECT_EQ(outcome.Progress.FilesEligible, row.produced.size());
    EXPECT_EQ(outcome.Entries.size(), row.produced.size());
  }
}

// Records what the window would see, and asks to stop after a set number of
// files.
class RecordingListener : public SearchListener {
 public:
  // With the default SIZE_MAX the listener never asks to stop.
  explicit RecordingListener(std::size_t stop_after = SIZE_MAX) : stop_after_(stop_after) {}
  void EntryFound(const SearchEntry& entry) override {
    events.push_back("hit " + entry.DisplayText);
  }
  SearchStep FileSearched(const SearchProgress& progress) override {
    events.push_back("file " + std::to_string(progress.FilesSearched) + "/" +
                     std::to_string(progress.FilesEligible));
    // Asks to stop as soon as the searched count reaches stop_after_.
    return progress.FilesSearched >= stop_after_ ? SearchStep::kStop : SearchStep::kContinue;
  }
  std::vector<std::string> events;

 private:
  std::size_t stop_after_;
};

FakeSource ThreePages() {
  // skip.png is not a text type, so three files are eligible. 2.htm lacks "word".
  FakeSource book;
  book.Page("book/1.htm", "<title>One</title>word")
      .Page("book/skip.png", "word")
      .Page("book/2.htm", "no")
      .Page("book/3.htm", "<title>Three</title>word");
  return book;
}

TEST(SearchRunTest, ListenerHearsEachHitThenEachTextFile) {
  FakeSource book = ThreePages();
  RecordingListener listener;
  const SearchOutcome outcome = SearchBook(book, "word", listener);
  EXPECT_EQ(outcome.End, SearchEnd::kCompleted);
  // Each hit is heard before the file event that counts its file; 2.htm gives a file event with no
  // hit.
  EXPECT_THAT(listener.events,
              ElementsAre("hit One", "file 1/3", "file 2/3", "hit Three", "file 3/3"));
}

TEST(SearchRunTest, StopEndsTheRunAfterTheFileBeingProcessed) {
  FakeSource book = ThreePages();
  RecordingListener listener(/*stop_after=*/2);
  const SearchOutcome outcome = SearchBook(book, "word", listener);
  EXPECT_EQ(outcome.End, SearchEnd::kStopped);
  EXPECT_THAT(DisplayTexts(outcome), ElementsAre("One"));
  // 3.htm is never produced, because the stop after the second file ends the run.
  EXPECT_THAT(book.produced, ElementsAre("book/1.htm", "book/2.htm"));
  EXPECT_EQ(outcome.Progress.FilesSearched, 2u);
}

TEST(SearchRunTest, ProductionErrorEndsTheRunAndKeepsEarlierEntries) {
  FakeSource book = ThreePages();
  // The failure comes on the second eligible file, after One's hit has been heard.
  book.FailOn("book/2.htm");
  RecordingListener listener;
  const SearchOutcome outcome = SearchBook(book, "word", listener);
  EXPECT_EQ(outcome.End, SearchEnd::kFailed);
  EXPECT_EQ(outcome.Error.message(), "Cannot write movie \"/tmp/x/book/m.swf\"");
  EXPECT_THAT(DisplayTexts(outcome), ElementsAre("One"));
  EXPECT_THAT(book.produced, ElementsAre("book/1.htm", "book/2.htm"));
  // The failing file is not counted, and no message processing follows it.
  EXPECT_THAT(listener.events, ElementsAre("hit One", "file 1/3"));
  EXPECT_EQ(outcome.Progress.FilesSearched, 1u);
}

TEST(SearchRunTest, EmptyBookCompletesWithNothing) {
  FakeSource book;
  const SearchOutcome outcome = SearchBook(book, "word");
  EXPECT_EQ(outcome.End, SearchEnd::kCompleted);
  EXPECT_THAT(outcome.Entries, IsEmpty());
  // No lines at all: nothing is eligible, and the run still ends kCompleted.
  EXPECT_EQ(outcome.Progress.FilesEligible, 0u);
}

// A book of many pages of every kind, some large, with hits scattered
// among them: enough that pages are tested out of order on several threads.
FakeSource ManyPages() {
  // Of the 400 pages, i % 5 picks titled .htm, untitled .html, .txt, .gif (not a text type) or a
  // page with no SearchMark, which leaves 240 eligible. About a third hold 3000 words; the fixed
  // seed makes the book the same on every run.
  FakeSource book;
  std::mt19937 random(26);
  // "<b>del</b>ta" reads as "delta" only in HTML pages, where the tags are removed; text files
  // keep the tags.
  const char* const kWords[] = {"alpha", "beta", "Gamma", "<b>del</b>ta", "\xE9t\xE9", "&amp;"};
  for (int i = 0; i < 400; ++i) {
    std::string body;
    const std::size_t words = random() % 3 == 0 ? 3000 : 30;
    for (std::size_t w = 0; w < words; ++w) {
      body += kWords[random() % std::size(kWords)];
      body += random() % 7 == 0 ? "<br>" : " ";
    }
    const std::string number = std::to_string(i);
    switch (i % 5) {
      case 0:
        book.Page("book/" + number + ".htm", "<title>Page &#" + number + ";</title>" + body);
        break;
      case 1:
        book.Page("book/" + number + ".html", "<p>untitled " + body);
        break;
      case 2:
        book.Page("book/" + number + ".txt", body);
        break;
      case 3:
        book.Page("book/" + number + ".gif", body);
        break;
      default:
        book.Add("book/" + number + ".htm=\t*\t\t0", body);
        break;
    }
  }
  return book;
}

// The run on threads tells the listener exactly what the run on the calling
// thread alone tells it, and ends alike: whether it completes, is stopped or
// fails on a production.
TEST(SearchRunTest, RunOnThreadsHearsWhatTheRunAloneHears) {
  struct Case {
    const char* why;
    std::string phrase;
    std::size_t stop_after;
    std::string fail_on;
  };
  const Case kCases[] = {
      {"hits all over", "alpha", SIZE_MAX, ""},
      {"hits across tags", "delta", SIZE_MAX, ""},
      {"rare hits", "gamma alpha gamma", SIZE_MAX, ""},
      {"no hit", "zqxjkvbw", SIZE_MAX, ""},
      {"the empty phrase", "", SIZE_MAX, ""},
      {"stopped midway", "beta", 150, ""},
      {"a production fails midway", "beta", SIZE_MAX, "book/301.html"},
  };
  // Built once; each run below searches its own copy, so no run's productions or failure setting
  // reach another.
  const FakeSource many_pages = ManyPages();
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    FakeSource alone_book = many_pages;
    alone_book.FailOn(row.fail_on);
    RecordingListener alone_listener(row.stop_after);
    const SearchOutcome alone = SearchBook(alone_book, row.phrase, alone_listener);
    // Guards against a near-empty baseline, which would make the comparisons below say little.
    EXPECT_GT(alone_listener.events.size(), 100u);
    std::vector<std::string> alone_produced = alone_book.produced;
    // Sorted so that std::includes can compare it with the threaded log.
    std::sort(alone_produced.begin(), alone_produced.end());
    // 0 runs three threads whose factory returns no extra source.
    for (const std::size_t threads : {1, 2, 3, 8, 0}) {
      // 0: three threads whose other sources cannot be opened.
      SCOPED_TRACE(threads == 0 ? "no other source" : std::to_string(threads) + " threads");
      const auto log = std::make_shared<FakeSource::SharedLog>();
      // Each copy fails on the same file as the run alone and writes to the shared log.
      const auto copy = [&] {
        auto book = std::make_unique<FakeSource>(many_pages);
        book->FailOn(row.fail_on);
        book->shared_log = log;
        return book;
      };
      const std::unique_ptr<FakeSource> book = copy();
      RecordingListener listener(row.stop_after);
      const SearchOutcome outcome = SearchBookOnThreads(
          *book, row.phrase, listener, threads == 0 ? 3 : threads,
          [&]() -> std::unique_ptr<SearchSource> { return threads == 0 ? nullptr : copy(); });
      EXPECT_EQ(listener.events, alone_listener.events);
      EXPECT_EQ(outcome.Entries, alone.Entries);
      EXPECT_EQ(outcome.End, alone.End);
      EXPECT_EQ(outcome.Error.message(), alone.Error.message());
      EXPECT_EQ(outcome.Progress.FilesSearched, alone.Progress.FilesSearched);
      EXPECT_EQ(outcome.Progress.FilesEligible, alone.Progress.FilesEligible);
      // Every file the run alone produced, each once, a few more at most.
      std::vector<std::string> produced = log->names;
      std::sort(produced.begin(), produced.end());
      // After sorting, no two neighbours are equal: across all copies, no file was produced twice.
      EXPECT_EQ(std::adjacent_find(produced.begin(), produced.end()), produced.end());
      // Every file the run alone produced was also produced by some thread.
      EXPECT_TRUE(std::includes(produced.begin(), produced.end(), alone_produced.begin(),
                                alone_produced.end()));
      // Threads may produce files beyond where a stop or failure ends the run, but at most 256
      // more.
      EXPECT_LE(produced.size(), alone_produced.size() + 256);
    }
  }
}

struct TypedCase {
  const char* why;
  std::string typed;  // UTF-8
  // nullopt means the typed text cannot become a phrase in the book's code page.
  std::optional<std::string> phrase;
};

TEST(SearchPhraseFromUtf8Test, EncodesToTheBookCodePage) {
  const TypedCase kCases[] = {
      {"ASCII unchanged, spaces kept", " Chapter 1 ", " Chapter 1 "},
      {"Latin-1 letter", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
      {"euro sign has its own byte", "\xE2\x82\xAC", "\x80"},
      {"a letter the code page lacks: no phrase", "\xCE\xA9mega", std::nullopt},
      {"not UTF-8: no phrase", "\xE9t\xE9", std::nullopt},
      {"empty stays empty", "", ""},
  };
  for (const TypedCase& row : kCases) {
    SCOPED_TRACE(row.why);
    // Spaces are kept and an empty input gives an empty phrase; only unencodable or non-UTF-8
    // input yields nullopt.
    EXPECT_EQ(SearchPhraseFromUtf8(row.typed), row.phrase);
  }
}

}  // namespace
}  // namespace quire
