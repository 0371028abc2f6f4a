// The full-text search over a book's text files. There is no index: a run
// walks the file table in stored order, produces every eligible file exactly
// as the browser would receive it, reduces HTML pages to their text, and
// lists the files whose text holds the phrase (ASCII letters compared
// without case, every other byte as it is), each with its page title where
// the page has one.
//
// SearchBook runs on the calling thread alone and keeps one file's content
// at a time, its buffers reused from file to file: the search window's run,
// which lets the window work after every file. SearchBookOnThreads gives the
// same outcome with the files produced and tested on several threads, each
// from a source of its own and one file at a time, for a caller without a
// window (`quire-tool search`).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/ServedBook.h"
#include "support/MemoryStream.h"
#include "support/Status.h"

namespace quire {

// One hit: the text the result list shows and the position of the hit's
// line in the file table.
struct SearchEntry {
  std::string DisplayText;  // bytes as the page has them (or the file-table name)
  std::size_t Position = 0;
  // DisplayText for people, UTF-8: a title in its page's character set with
  // its character references decoded and its white space collapsed
  // (TitleForDisplay, support/HtmlCharacters.h); a file-table name from the
  // book's code page.
  std::string Shown;

  bool operator==(const SearchEntry&) const = default;
};

struct SearchProgress {
  std::size_t FilesSearched = 0;  // text files produced and tested so far
  std::size_t FilesEligible = 0;  // lines with a SearchMark and a "text/" type
};

// What a search reads: the file table and every file as served (the reader
// core, so that a search sees every file exactly as the browser does,
// placeholders expanded and movies written out). Must not change during a
// run; ServedBytes may throw, which ends the run by that error.
using SearchSource = ServedBook;

enum class SearchStep { kContinue, kStop };

// Hears a run as it goes. Both calls come from inside SearchBook, between
// two page productions; they may throw, which ends the run by that error.
class SearchListener {
 public:
  virtual ~SearchListener() = default;
  // A hit, as soon as it is found (entries arrive in file-table order).
  virtual void EntryFound(const SearchEntry& entry);
  // After each text file (never after a skipped line): the place to process
  // pending window messages. kStop (the user pressed "Stop", or the program
  // is shutting down) ends the run here.
  virtual SearchStep FileSearched(const SearchProgress& progress);
};

enum class SearchEnd {
  kCompleted,  // every line was looked at
  kStopped,    // the listener asked to stop
  kFailed,     // producing a file failed; Error says why
};

struct SearchOutcome {
  std::vector<SearchEntry> Entries;  // the hits found, also when stopped or failed
  SearchProgress Progress;
  SearchEnd End = SearchEnd::kCompleted;
  Status Error;  // the failure's message when End is kFailed
};

// Runs one search for `phrase`, bytes in the book's code page, taken as
// typed (not trimmed). An empty phrase finds nothing, though every eligible
// file is still produced. A line takes part when its SearchMark (the first
// TAB-separated field of the value of the first line of that name, letter
// case ignored) is not empty and its name's content type begins with
// "text/". An error while a file is produced ends the run at that file.
SearchOutcome SearchBook(SearchSource& source, std::string_view phrase, SearchListener& listener);
SearchOutcome SearchBook(SearchSource& source, std::string_view phrase);

// Opens another source of the same book for one thread of
// SearchBookOnThreads; nothing when it cannot. Called on that thread, several
// at once.
using SourceOpener = std::function<std::unique_ptr<SearchSource>()>;

// The same run on `threads` threads, the calling one among them, each thread
// producing and testing pages from a source of its own (pages are
// independent of one another): `source` on the calling thread, one from
// `open_source` on each other thread (a thread whose source cannot be opened
// does not take part). The listener hears the same calls in the same order,
// on the calling thread, and the outcome is the same. What differs: each
// file is produced by one of the sources, and productions run up to 256
// files ahead of what the listener has heard, not in file-table order, so a
// kStop from FileSearched, or a file that fails, may come after later files
// were produced, and their side effects (movies written to each source's
// own temporary folder, notes) come in another order.
SearchOutcome SearchBookOnThreads(SearchSource& source, std::string_view phrase,
                                  SearchListener& listener, std::size_t threads,
                                  const SourceOpener& open_source);

// The phrase as typed (UTF-8) in the book's code page, Windows-1252;
// nothing when it holds a character the code page lacks (or is not valid
// UTF-8). Such a phrase cannot occur in the book's text as the reader
// compares it, so callers list nothing for it instead of searching with a
// stand-in character that would find something else.
std::optional<std::string> SearchPhraseFromUtf8(std::string_view typed);

}  // namespace quire
