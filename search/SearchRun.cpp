#include "search/SearchRun.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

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
std::vector<EligibleFile> EligibleFiles(const SearchSource& source) {
  const std::vector<std::string>& file_table = source.FileTable();
  std::vector<EligibleFile> eligible;
  for (std::size_t position = 0; position < file_table.size(); ++position) {
    const std::string_view name = NameOfLine(file_table[position]);
    std::size_t first = source.FindFileTableLine(name).value_or(position);
    if (first >= file_table.size()) first = position;

    std::string value(ValueOfLine(file_table[first]));
    if (FetchField(value, "\t").empty()) continue;

    const std::string_view type = BuiltInMimeTypeOf(name);
    if (type.size() < 5 || !EqualsIgnoringAsciiCase(type.substr(0, 5), "text/")) continue;
    eligible.push_back(
        {position, EqualsIgnoringAsciiCase(type, "text/html") ? TextKind::kHtml : TextKind::kOtherText});
  }
  return eligible;
}

// Eight bytes at a time (this runs over every byte of the book): a byte
// gets 0x20 added exactly when it is in "A".."Z".
void LowerAsciiInPlace(std::string& text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  char* bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;  // high bit: >= 'A'
    const std::uint64_t above_z = low7 + (0x7F - 'Z') * kOnes;     // high bit: > 'Z'
    const std::uint64_t upper = ~word & (at_least_a ^ above_z) & kHigh;
    word |= upper >> 2;
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < size; ++i) {
    if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + ('a' - 'A'));
  }
}

bool Contains(std::string_view text, std::string_view phrase) {
  // An empty phrase is found nowhere.
  if (phrase.empty() || phrase.size() > text.size()) return false;
  return memmem(text.data(), text.size(), phrase.data(), phrase.size()) != nullptr;
}

struct PageTest {
  bool found = false;
  std::optional<std::string_view> title;  // into the page; HTML hits only
};

// Whether the page's searchable text holds the phrase (already lower-case),
// and for an HTML hit its title. `text` is scratch space. The title only
// names hits, so it is looked for only once the phrase is found.
Result<PageTest> TestPage(SearchExpressions& expressions, TextKind kind, std::string_view page,
                          std::string_view lower_phrase, std::string& text) {
  text.clear();
  if (kind == TextKind::kHtml) {
    Status status = expressions.AppendWithoutTags(page, text);
    if (!status.ok()) return status;
  } else {
    text.assign(page);
  }
  LowerAsciiInPlace(text);
  PageTest test;
  test.found = Contains(text, lower_phrase);
  if (test.found && kind == TextKind::kHtml) {
    auto title = expressions.FindTitle(page);
    if (!title.ok()) return title.status();
    test.title = *title;
  }
  return test;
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
      Result<PageTest> test = TestPage(**expressions, file.kind, page, lower_phrase, text);
      if (!test.ok()) {
        outcome.End = SearchEnd::kFailed;
        outcome.Error = Status::Error(name + ": " + test.status().message());
        return outcome;
      }
      if (test->found) {
        outcome.Entries.push_back({test->title ? std::string(*test->title) : name, file.position});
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
