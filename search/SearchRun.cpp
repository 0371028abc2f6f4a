#include "search/SearchRun.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "container/FileTableEntry.h"
#include "search/PageText.h"
#include "search/SearchExpressions.h"
#include "site/MimeTypes.h"
#include "support/Ascii.h"
#include "support/HtmlCharacters.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {

void SearchListener::EntryFound(const SearchEntry&) {}

SearchStep SearchListener::FileSearched(const SearchProgress&) {
  return SearchStep::kContinue;
}

namespace {

struct EligibleFile {
  std::size_t position;
  PageKind kind;
};

// The lines that take part, in file-table order. A line's value is looked up
// by its name, so of two lines whose names differ only in letter case both
// get the first one's SearchMark, as with every by-name lookup in the book.
std::vector<EligibleFile> EligibleFiles(const SearchSource& source) {
  const std::vector<std::string>& file_table = source.FileTable();
  std::vector<EligibleFile> eligible;
  for (std::size_t position = 0; position < file_table.size(); ++position) {
    const std::string_view name = FileTableName(file_table[position]);
    std::size_t first = source.FindFileTableLine(name).value_or(position);
    if (first >= file_table.size()) first = position;

    if (!FileTableEntry::Parse(file_table[first]).Searched()) continue;

    const std::string_view type = BuiltInMimeTypeOf(name);
    if (type.size() < 5 || !EqualsIgnoringAsciiCase(type.substr(0, 5), "text/")) continue;
    eligible.push_back({position, EqualsIgnoringAsciiCase(type, "text/html")
                                      ? PageKind::kHtml
                                      : PageKind::kOtherText});
  }
  return eligible;
}

// What one thread needs to test pages: its own buffers and expressions.
struct PageTester {
  PhraseTest phrase_test;
  std::unique_ptr<SearchExpressions> expressions;
  bool empty_phrase;
  MemoryStream scratch;  // the page being tested, when produced
};

// The testers of a run, one per thread, or why they cannot be made.
Status MakeTesters(std::string_view phrase, std::size_t count, std::vector<PageTester>& testers) {
  for (std::size_t i = 0; i < count; ++i) {
    auto expressions = SearchExpressions::Create();
    if (!expressions.ok()) return expressions.status();
    testers.push_back({PhraseTest(AsciiLower(phrase)), std::move(expressions).value(),
                       phrase.empty(), MemoryStream()});
  }
  return Status::Ok();
}

// Whether the produced `page` of `file` (named `name`) holds the phrase;
// fills `entry` when it does. Fails only when the title expression does.
Result<bool> TestPage(PageTester& tester, std::string_view page, const EligibleFile& file,
                      const std::string& name, SearchEntry& entry) {
  // An empty phrase lists nothing, so the page's text is not worked out;
  // the production before still happens, with its side effects. The title
  // only names hits, so it is looked for only once the phrase is found.
  if (tester.empty_phrase || !tester.phrase_test.Holds(page, file.kind)) return false;
  std::string display_text = name;
  std::string shown;
  if (file.kind == PageKind::kHtml) {
    Result<std::optional<std::string_view>> title = tester.expressions->FindTitle(page);
    if (!title.ok()) return title.status().Prefixed(name + ": ");
    if (*title) {
      display_text = std::string(**title);
      shown = TitleForDisplay(page, **title);
    }
  }
  // A title of spaces alone names nothing to a person: show the name.
  if (shown.empty()) shown = Windows1252ToUtf8(name);
  entry = {std::move(display_text), file.position, std::move(shown)};
  return true;
}

SearchOutcome Failed(SearchOutcome outcome, Status error) {
  outcome.End = SearchEnd::kFailed;
  outcome.Error = std::move(error);
  return outcome;
}

// A run on several threads, each with a source of its own: each thread
// takes the next file no thread has taken yet, produces it from its source
// and tests it. The calling thread works like the others and, between two
// files, tells the listener what is settled, in file-table order. Threads
// take files at most kFilesAhead ahead of what the listener has heard.
class ParallelRun {
 public:
  static constexpr std::size_t kFilesAhead = 256;

  explicit ParallelRun(SearchSource& source) : source_(source), settled_(kFilesAhead) {}

  ~ParallelRun() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    file_free_.notify_all();
    threads_.clear();  // joins
  }

  // Starts `count` threads besides the calling one. Each opens its source
  // and makes its tester while the calling thread lists the files, and
  // leaves the files to the others when it cannot.
  void StartThreads(std::size_t count, std::string_view phrase, const SourceOpener& open_source) {
    phrase_ = phrase;
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, &open_source] {
        std::unique_ptr<SearchSource> source;
        try {
          source = open_source();
        } catch (const std::exception&) {
        }
        std::vector<PageTester> tester;
        if (source == nullptr || !MakeTesters(phrase_, 1, tester).ok()) return;
        TakeFiles(*source, tester[0]);
      });
    }
  }

  SearchOutcome Run(SearchListener& listener, PageTester& tester) {
    std::vector<EligibleFile> eligible = EligibleFiles(source_);
    SearchOutcome outcome;
    outcome.Progress.FilesEligible = eligible.size();
    std::unique_lock<std::mutex> lock(mutex_);
    eligible_ = std::move(eligible);
    files_listed_ = true;
    file_free_.notify_all();
    while (heard_ < eligible_.size()) {
      Settled& oldest = settled_[heard_ % kFilesAhead];
      if (oldest.done) {
        lock.unlock();
        if (!oldest.error.ok()) return Failed(std::move(outcome), std::move(oldest.error));
        if (oldest.hit) {
          outcome.Entries.push_back(std::move(oldest.entry));
          listener.EntryFound(outcome.Entries.back());
        }
        ++outcome.Progress.FilesSearched;
        if (listener.FileSearched(outcome.Progress) == SearchStep::kStop) {
          outcome.End = SearchEnd::kStopped;
          return outcome;
        }
        lock.lock();
        oldest.done = false;
        ++heard_;
        file_free_.notify_all();
      } else if (MayTakeFile()) {
        TakeFile(source_, tester, lock);
      } else {
        file_settled_.wait(lock);
      }
    }
    return outcome;
  }

 private:
  // A file's outcome, kept until the listener has heard it.
  struct Settled {
    bool done = false;
    bool hit = false;
    SearchEntry entry;
    Status error;  // producing or testing the file failed
  };

  // Called with mutex_ held.
  bool MayTakeFile() const {
    return files_listed_ && taken_ < eligible_.size() && taken_ < heard_ + kFilesAhead;
  }

  // Takes the next file, produces it from `source` and tests it, with
  // `lock` (on mutex_) released meanwhile and held again on return.
  void TakeFile(SearchSource& source, PageTester& tester, std::unique_lock<std::mutex>& lock) {
    const std::size_t index = taken_++;
    lock.unlock();
    Settled& settled = settled_[index % kFilesAhead];
    const EligibleFile& file = eligible_[index];
    const std::string name(FileTableName(source.FileTable()[file.position]));
    MemoryStream& scratch = tester.scratch;
    try {
      const std::string_view page = source.ServedBytes(name, scratch);
      const Result<bool> hit = TestPage(tester, page, file, name, settled.entry);
      settled.hit = hit.ok() && *hit;
      settled.error = hit.ok() ? Status::Ok() : hit.status();
    } catch (const std::exception& error) {
      settled.error = Status::Error(error.what());
    }
    scratch.Clear();
    lock.lock();
    settled.done = true;
    file_settled_.notify_one();
  }

  void TakeFiles(SearchSource& source, PageTester& tester) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      file_free_.wait(lock, [this] { return ending_ || MayTakeFile(); });
      if (ending_) return;
      TakeFile(source, tester, lock);
    }
  }

  SearchSource& source_;  // the calling thread's
  std::string phrase_;
  std::vector<Settled> settled_;  // file i's outcome at i % kFilesAhead
  std::mutex mutex_;
  // Set once, under mutex_, before any file is taken.
  std::vector<EligibleFile> eligible_;
  bool files_listed_ = false;
  std::condition_variable file_free_;     // a file may be taken, or the run ends
  std::condition_variable file_settled_;  // a file's outcome is in
  std::size_t taken_ = 0;                 // files taken so far
  std::size_t heard_ = 0;                 // files the listener has heard of
  bool ending_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

SearchOutcome SearchBook(SearchSource& source, std::string_view phrase, SearchListener& listener) {
  SearchOutcome outcome;
  const std::vector<std::string>& file_table = source.FileTable();
  const std::vector<EligibleFile> eligible = EligibleFiles(source);
  outcome.Progress.FilesEligible = eligible.size();

  std::vector<PageTester> testers;
  if (Status made = MakeTesters(phrase, 1, testers); !made.ok()) {
    return Failed(std::move(outcome), std::move(made));
  }
  // Reused for every file.
  MemoryStream produced;
  for (const EligibleFile& file : eligible) {
    const std::string name(FileTableName(file_table[file.position]));
    std::string_view page;
    try {
      page = source.ServedBytes(name, produced);
    } catch (const std::exception& error) {
      return Failed(std::move(outcome), Status::Error(error.what()));
    }
    SearchEntry entry;
    const Result<bool> hit = TestPage(testers[0], page, file, name, entry);
    if (!hit.ok()) return Failed(std::move(outcome), hit.status());
    if (*hit) {
      outcome.Entries.push_back(std::move(entry));
      listener.EntryFound(outcome.Entries.back());
    }
    produced.Clear();
    ++outcome.Progress.FilesSearched;
    if (listener.FileSearched(outcome.Progress) == SearchStep::kStop) {
      outcome.End = SearchEnd::kStopped;
      return outcome;
    }
  }
  return outcome;
}

SearchOutcome SearchBookOnThreads(SearchSource& source, std::string_view phrase,
                                  SearchListener& listener, std::size_t threads,
                                  const SourceOpener& open_source) {
  std::vector<PageTester> tester;
  if (Status made = MakeTesters(phrase, 1, tester); !made.ok()) {
    return Failed(SearchOutcome(), std::move(made));
  }
  ParallelRun run(source);
  run.StartThreads(threads > 1 ? threads - 1 : 0, phrase, open_source);
  return run.Run(listener, tester[0]);
}

SearchOutcome SearchBook(SearchSource& source, std::string_view phrase) {
  SearchListener silent;
  return SearchBook(source, phrase, silent);
}

std::optional<std::string> SearchPhraseFromUtf8(std::string_view typed) {
  return Utf8ToWindows1252(typed);
}

}  // namespace quire
