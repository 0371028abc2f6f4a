// quire-tool library search WORDS... [--json] and quire-tool library reindex.
//
// search: the words, joined by single spaces, are one phrase (UTF-8, encoded
// to the books' code page as the search window does), searched in every
// book of the library. One line per hit, books in title order, each book's
// hits in file-table order: the book's path, TAB, the hit as the book's
// search shows it, TAB, the page's file-table name; escaped as `quire-tool
// search` escapes, so that a book's lines without their first field are
// exactly that command's. --json: an array of books, each with its hits and
// their snippets. Books not indexed yet (or changed since) are searched
// page by page, as are all books for a phrase shorter than three letters.
//
// reindex: indexes every book that is new or changed since it was indexed
// and forgets removed ones, then says how much it indexed.
#include <ostream>

#include "container/BookSettingsJson.h"
#include "library/LibraryIndex.h"
#include "search/SearchRun.h"
#include "support/HtmlCharacters.h"
#include "support/TabFields.h"
#include "support/Windows1252.h"
#include "tools/quire-tool/LibraryCommands.h"

namespace quire::tool {
namespace {

// A path as text to print: its bytes when they are UTF-8, else read as the
// books' code page (a file name from an old disc).
std::string PathText(const std::string& path) {
  return IsValidUtf8(path) ? path : Windows1252ToUtf8(path);
}

std::unique_ptr<LibraryIndex> OpenIndex(LibraryDatabase& library) {
  auto index = LibraryIndex::Open(library);
  if (!index.ok()) throw ToolError(index.status().message());
  return std::move(index).value();
}

void AppendJsonText(std::string& out, const char* name, std::string_view text) {
  out += '"';
  out += name;
  out += "\": ";
  AppendJsonString(out, text);
}

void AppendJsonNumber(std::string& out, const char* name, std::uint64_t value) {
  out += '"';
  out += name;
  out += "\": " + std::to_string(value);
}

std::string Json(const std::vector<LibraryBookHits>& books) {
  std::string out = "[";
  for (const LibraryBookHits& book : books) {
    out += out.size() > 1 ? ",\n {" : "\n {";
    AppendJsonNumber(out, "id", static_cast<std::uint64_t>(book.book.id));
    out += ", ";
    AppendJsonText(out, "path", PathText(book.book.path));
    out += ", ";
    AppendJsonText(out, "title", book.book.title);
    out += ", \"hits\": [";
    bool first = true;
    for (const LibraryHit& hit : book.hits) {
      out += first ? "\n  {" : ",\n  {";
      first = false;
      AppendJsonNumber(out, "position", hit.position);
      out += ", ";
      AppendJsonText(out, "page", hit.page_name);
      out += ", ";
      AppendJsonText(out, "shown", hit.shown);
      out += ", ";
      AppendJsonText(out, "snippet", hit.snippet);
      out += ", ";
      AppendJsonNumber(out, "match_begin", hit.match_begin);
      out += ", ";
      AppendJsonNumber(out, "match_length", hit.match_length);
      out += "}";
    }
    out += "]}";
  }
  out += out.size() > 1 ? "\n]\n" : "]\n";
  return out;
}

}  // namespace

int RunLibrarySearch(LibraryDatabase& library, std::span<const std::string> args,
                     CommandContext& context) {
  bool json = false;
  bool options_ended = false;
  std::string phrase;
  std::size_t words = 0;
  for (const std::string& arg : args) {
    if (!options_ended && arg == "--json") {
      json = true;
    } else if (!options_ended && arg == "--") {
      options_ended = true;
    } else {
      phrase += words++ == 0 ? arg : " " + arg;
    }
  }
  if (words == 0) throw ToolError("usage: quire-tool library search WORDS... [--json]");
  if (!SearchPhraseFromUtf8(phrase)) {
    context.err << "quire-tool: the phrase holds a character that the books' code page "
                   "(Windows-1252) lacks, so no page can contain it\n";
  }
  auto found = OpenIndex(library)->Search(phrase);
  if (!found.ok()) throw ToolError(found.status().message());
  if (json) {
    context.out << Json(*found);
    return 0;
  }
  for (const LibraryBookHits& book : *found) {
    const std::string path = EscapeTabField(PathText(book.book.path));
    for (const LibraryHit& hit : book.hits) {
      context.out << path << '\t' << EscapeTabField(hit.shown) << '\t'
                  << EscapeTabField(hit.page_name) << '\n';
    }
  }
  return 0;
}

int RunLibraryReindex(LibraryDatabase& library, std::span<const std::string> args,
                      CommandContext& context) {
  if (!args.empty()) throw ToolError("usage: quire-tool library reindex");
  IndexProgress done;
  const Status updated =
      OpenIndex(library)->Update([&done](const IndexProgress& progress) { done = progress; });
  if (!updated.ok()) throw ToolError(updated.message());
  context.out << done.books_done << (done.books_done == 1 ? " book" : " books") << " indexed, "
              << done.text_bytes << " bytes of page text\n";
  return 0;
}

}  // namespace quire::tool
