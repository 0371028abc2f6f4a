#include "search/SearchRun.h"

#include <cstring>
#include <exception>
#include <string>

#include "container/FileNameIndex.h"
#include "search/SearchExpressions.h"
#include "site/MimeTypes.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {

void SearchListener::EntryFound(const SearchEntry&) {}

SearchStep SearchListener::FileSearched(const SearchProgress&) { return SearchStep::kContinue; }

namespace {

enum class TextKind { kHtml, kOtherText };

struct EligibleFile {
  std::size_t position;
  TextKind kind;
};

// The lines that take part, in file-table order. A line's value is looked up
// by its name, so of two lines whose names differ only in letter case both
// get the first one's SearchMark, as with every by-name lookup in the book.
std::vector<EligibleFile> EligibleFiles(const std::vector<std::string>& file_table) {
  FileNameIndex first_of_name;
  first_of_name.Build(file_table);
  std::vector<EligibleFile> eligible;
  for (std::size_t position = 0; position < file_table.size(); ++position) {
    const std::string_view name = NameOfLine(file_table[position]);
    const std::size_t first = first_of_name.Find(name).value_or(position);

    std::string value(ValueOfLine(file_table[first]));
    if (FetchField(value, "\t").empty()) continue;

    const std::string_view type = BuiltInMimeTypeOf(name);
    if (type.size() < 5 || !EqualsIgnoringAsciiCase(type.substr(0, 5), "text/")) continue;
    eligible.push_back(
        {position, EqualsIgnoringAsciiCase(type, "text/html") ? TextKind::kHtml : TextKind::kOtherText});
  }
  return eligible;
}

void LowerAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

bool Contains(std::string_view text, std::string_view phrase) {
  // An empty phrase is found nowhere.
  if (phrase.empty() || phrase.size() > text.size()) return false;
  return memmem(text.data(), text.size(), phrase.data(), phrase.size()) != nullptr;
}

}  // namespace

SearchOutcome SearchBook(SearchSource& source, std::string_view phrase, SearchListener& listener) {
  SearchOutcome outcome;
  const std::vector<std::string>& file_table = source.FileTable();
  const std::vector<EligibleFile> eligible = EligibleFiles(file_table);
  outcome.Progress.FilesEligible = eligible.size();

  auto expressions = SearchExpressions::Create();
  if (!expressions.ok()) {
    outcome.End = SearchEnd::kFailed;
    outcome.Error = expressions.status();
    return outcome;
  }
  const std::string lower_phrase = AsciiLower(phrase);

  // Reused for every file: the produced page and its searchable text.
  TMemoryStream produced;
  std::string text;
  for (const EligibleFile& file : eligible) {
    const std::string name(NameOfLine(file_table[file.position]));
    produced.Clear();
    try {
      source.ProducePage(name, produced);
    } catch (const std::exception& error) {
      outcome.End = SearchEnd::kFailed;
      outcome.Error = Status::Error(error.what());
      return outcome;
    }
    const std::string_view page = produced.Data();

    // An empty phrase lists nothing, so the page's text is not worked out;
    // the production above still happens, with its side effects.
    if (!lower_phrase.empty()) {
      std::optional<std::string_view> title;
      text.clear();
      Status status;
      if (file.kind == TextKind::kHtml) {
        auto found = (*expressions)->FindTitle(page);
        if (found.ok()) {
          title = *found;
          status = (*expressions)->AppendWithoutTags(page, text);
        } else {
          status = found.status();
        }
      } else {
        text.assign(page);
      }
      if (!status.ok()) {
        outcome.End = SearchEnd::kFailed;
        outcome.Error = Status::Error(name + ": " + status.message());
        return outcome;
      }
      LowerAsciiInPlace(text);
      if (Contains(text, lower_phrase)) {
        outcome.Entries.push_back({title ? std::string(*title) : name, file.position});
        listener.EntryFound(outcome.Entries.back());
      }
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
