#include "search/SearchRun.h"

#include <exception>
#include <string>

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

}  // namespace

SearchOutcome SearchBook(SearchSource& source, std::string_view phrase, SearchListener& listener) {
  SearchOutcome outcome;
  const std::vector<std::string>& file_table = source.FileTable();
  const std::vector<EligibleFile> eligible = EligibleFiles(source);
  outcome.Progress.FilesEligible = eligible.size();

  auto expressions = SearchExpressions::Create();
  if (!expressions.ok()) {
    outcome.End = SearchEnd::kFailed;
    outcome.Error = expressions.status();
    return outcome;
  }
  PhraseTest phrase_test(AsciiLower(phrase));
  const bool empty_phrase = phrase.empty();

  // Reused for every file.
  MemoryStream produced;
  for (const EligibleFile& file : eligible) {
    const std::string name(FileTableName(file_table[file.position]));
    std::string_view page;
    try {
      page = source.ServedBytes(name, produced);
    } catch (const std::exception& error) {
      outcome.End = SearchEnd::kFailed;
      outcome.Error = Status::Error(error.what());
      return outcome;
    }

    // An empty phrase lists nothing, so the page's text is not worked out;
    // the production above still happens, with its side effects. The title
    // only names hits, so it is looked for only once the phrase is found.
    if (!empty_phrase && phrase_test.Holds(page, file.kind)) {
      std::string display_text = name;
      std::string shown;
      if (file.kind == PageKind::kHtml) {
        Result<std::optional<std::string_view>> title = (*expressions)->FindTitle(page);
        if (!title.ok()) {
          outcome.End = SearchEnd::kFailed;
          outcome.Error = title.status().Prefixed(name + ": ");
          return outcome;
        }
        if (*title) {
          display_text = std::string(**title);
          shown = TitleForDisplay(page, **title);
        }
      }
      // A title of spaces alone names nothing to a person: show the name.
      if (shown.empty()) shown = Windows1252ToUtf8(name);
      outcome.Entries.push_back({std::move(display_text), file.position, std::move(shown)});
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

SearchOutcome SearchBook(SearchSource& source, std::string_view phrase) {
  SearchListener silent;
  return SearchBook(source, phrase, silent);
}

std::optional<std::string> SearchPhraseFromUtf8(std::string_view typed) {
  return Utf8ToWindows1252(typed);
}

}  // namespace quire
