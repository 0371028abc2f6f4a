// quire-tool search BOOK PHRASE: runs the reader's full-text search and
// prints one line per hit, in file-table order: the hit as the search window
// shows it (SearchEntry::Shown: a title in its page's character set with its
// character references decoded and its white space collapsed, or the
// file-table name), TAB, the file-table name, both in UTF-8. A backslash,
// TAB, CR or LF in them is written as "\\", "\t", "\r" or "\n", so that
// every hit is exactly one line.
//
// PHRASE is UTF-8 and is encoded to the book's code page as the search
// window does. A phrase with a character that code page lacks can occur in
// no page: nothing is printed, a note goes to standard error, and the status
// is 0. An error while a page is produced (a movie that cannot be written)
// ends the search after the hits found so far, with status 1.
//
// The pages are produced and tested on every core the machine has, by a
// reader core per thread (SearchBookOnThreads); the output is that of a run
// on one thread. Notes about movies come in the order the threads meet them.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "container/FileTableEntry.h"
#include "reader/ReaderCore.h"
#include "search/SearchRun.h"
#include "support/TabFields.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"
#include "tools/quire-tool/BookSupport.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {
namespace {

// Book text as UTF-8, escaped for a TAB-separated line.
std::string EscapedField(std::string_view bytes) {
  return EscapeTabField(Windows1252ToUtf8(bytes));
}

class HitPrinter : public SearchListener {
 public:
  HitPrinter(const std::vector<std::string>& file_table, std::ostream& out)
      : file_table_(file_table), out_(out) {}
  void EntryFound(const SearchEntry& entry) override {
    out_ << EscapeTabField(entry.Shown) << '\t'
         << EscapedField(FileTableName(file_table_[entry.Position])) << '\n';
  }

 private:
  const std::vector<std::string>& file_table_;
  std::ostream& out_;
};

}  // namespace

int RunSearch(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 2, 2);
  std::unique_ptr<ReaderCore> core = OpenReader(args[0]);
  const std::optional<std::string> phrase = SearchPhraseFromUtf8(args[1]);
  if (!phrase) {
    context.err << "quire-tool: the phrase holds a character that the book's code page "
                   "(Windows-1252) lacks, so no page can contain it\n";
    return 0;
  }
  HitPrinter printer(core->FileTable(), context.out);
  // Every core produces and tests pages, each thread from a reader of its
  // own; the lines come out as from a run on one thread.
  const std::size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const std::string& path = args[0];
  const SearchOutcome outcome = SearchBookOnThreads(*core, *phrase, printer, threads, [&path] {
    auto other = ReaderCore::Open(path);
    return other.ok() ? std::unique_ptr<SearchSource>(std::move(other).value()) : nullptr;
  });
  if (outcome.End == SearchEnd::kFailed) throw ToolError(outcome.Error.message());
  return 0;
}

}  // namespace quire::tool
