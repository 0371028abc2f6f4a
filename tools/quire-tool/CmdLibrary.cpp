// quire-tool library SUBCOMMAND: the library's database from the command
// line, so that it can be scripted and tested headless. This file holds the
// dispatch and add, ls and rm; search and reindex are in CmdLibraryIndex.cpp.
//
//   add DIR...   scans each folder (or adds each book file) and prints one
//                line per book added ("added", path, title), damaged
//                ("damaged", path, why) or removed ("removed", path)
//   ls [--json]  one line per book: id, path, title, author, size in bytes,
//                last read (UTC, empty when never) and the problem of a
//                damaged book, TAB-separated and escaped as other commands
//                do; --json: an array of objects with every field
//   rm BOOK      removes the book (its path or id); the file stays
//
// The database is LibraryDatabase::DefaultFile().
#include <sys/stat.h>

#include <charconv>
#include <ctime>
#include <ostream>

#include "container/BookSettingsJson.h"
#include "library/LibraryScan.h"
#include "support/TabFields.h"
#include "support/Windows1252.h"
#include "tools/quire-tool/LibraryCommands.h"

namespace quire::tool {
namespace {

std::unique_ptr<LibraryDatabase> OpenLibrary() {
  const std::string file = LibraryDatabase::DefaultFile();
  if (file.empty()) {
    throw ToolError("Cannot find the library: neither XDG_DATA_HOME nor HOME is an absolute path");
  }
  auto library = LibraryDatabase::Open(file);
  if (!library.ok()) throw ToolError(library.status().message());
  return std::move(library).value();
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80                   ? 1
                               : byte >= 0xC2 && byte < 0xE0 ? 2
                               : byte >= 0xE0 && byte < 0xF0 ? 3
                               : byte >= 0xF0 && byte < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A path as text to print: its bytes when they are UTF-8, else read as the
// books' code page (a file name from an old disc).
std::string PathText(const std::string& path) {
  return IsUtf8(path) ? path : Windows1252ToUtf8(path);
}

std::string Field(std::string_view text) {
  return EscapeTabField(text);
}

// Seconds since the epoch as "2024-05-01T12:00:00Z"; empty for 0.
std::string UtcTime(std::int64_t seconds) {
  if (seconds == 0) return {};
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (gmtime_r(&time, &parts) == nullptr) return std::to_string(seconds);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

void AppendJsonField(std::string& out, const char* name, std::string_view text, bool last = false) {
  out += '"';
  out += name;
  out += "\": ";
  AppendJsonString(out, text);
  out += last ? "" : ", ";
}

void AppendJsonNumber(std::string& out, const char* name, std::int64_t value) {
  out += '"';
  out += name;
  out += "\": " + std::to_string(value) + ", ";
}

int RunAdd(std::span<const std::string> args, CommandContext& context) {
  if (args.empty()) throw ToolError("usage: quire-tool library add DIR...");
  auto library = OpenLibrary();
  int status = 0;
  for (const std::string& place : args) {
    struct stat info {};
    if (stat(place.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      // A book file of its own.
      auto book = library->AddBook(place);
      if (!book.ok()) {
        context.err << "quire-tool: " << book.status().message() << "\n";
        status = 1;
        continue;
      }
      if (book->problem.empty()) {
        context.out << "added\t" << Field(PathText(book->path)) << '\t' << Field(book->title)
                    << '\n';
      } else {
        context.out << "damaged\t" << Field(PathText(book->path)) << '\t' << Field(book->problem)
                    << '\n';
      }
      continue;
    }
    auto outcome = ScanFolder(*library, place, [&context](const LibraryBook& book) {
      if (book.problem.empty()) {
        context.out << "added\t" << Field(PathText(book.path)) << '\t' << Field(book.title) << '\n';
      } else {
        context.out << "damaged\t" << Field(PathText(book.path)) << '\t' << Field(book.problem)
                    << '\n';
      }
    });
    if (!outcome.ok()) {
      context.err << "quire-tool: " << outcome.status().message() << "\n";
      status = 1;
      continue;
    }
    for (const std::string& removed : outcome->removed) {
      context.out << "removed\t" << Field(PathText(removed)) << '\n';
    }
    for (const std::string& folder : outcome->unreadable) {
      context.err << "quire-tool: cannot read the folder \"" << PathText(folder)
                  << "\"; its books are left as they were\n";
    }
  }
  return status;
}

int RunList(std::span<const std::string> args, CommandContext& context) {
  const bool json = args.size() == 1 && args[0] == "--json";
  if (!args.empty() && !json) throw ToolError("usage: quire-tool library ls [--json]");
  auto library = OpenLibrary();
  auto books = library->Books();
  if (!books.ok()) throw ToolError(books.status().message());
  std::string out;
  if (json) out += "[";
  bool first = true;
  for (const LibraryBook& book : *books) {
    if (json) {
      out += first ? "\n  {" : ",\n  {";
      AppendJsonNumber(out, "id", book.id);
      AppendJsonField(out, "path", PathText(book.path));
      AppendJsonField(out, "book_id", Windows1252ToUtf8(book.book_id));
      AppendJsonNumber(out, "file_size", static_cast<std::int64_t>(book.file_size));
      AppendJsonNumber(out, "modified_ns", book.modified_ns);
      AppendJsonField(out, "title", book.title);
      AppendJsonField(out, "author", book.author);
      AppendJsonField(out, "about", book.about);
      AppendJsonNumber(out, "added", book.added);
      AppendJsonNumber(out, "last_read", book.last_read);
      AppendJsonField(out, "problem", book.problem, true);
      out += "}";
    } else {
      out += std::to_string(book.id) + '\t' + Field(PathText(book.path)) + '\t' +
             Field(book.title) + '\t' + Field(book.author) + '\t' + std::to_string(book.file_size) +
             '\t' + UtcTime(book.last_read) + '\t' + Field(book.problem) + '\n';
    }
    first = false;
  }
  if (json) out += first ? "]\n" : "\n]\n";
  context.out << out;
  return 0;
}

int RunRemove(std::span<const std::string> args, CommandContext& context) {
  if (args.size() != 1) throw ToolError("usage: quire-tool library rm BOOK");
  auto library = OpenLibrary();
  auto book = library->FindBookByPath(args[0]);
  if (!book.ok()) throw ToolError(book.status().message());
  std::int64_t id = 0;
  const std::string& text = args[0];
  if (!*book) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size()) {
      book = library->FindBook(id);
      if (!book.ok()) throw ToolError(book.status().message());
    }
  }
  if (!*book) throw ToolError("No book \"" + text + "\" in the library");
  if (Status status = library->RemoveBook((*book)->id); !status.ok()) {
    throw ToolError(status.message());
  }
  context.out << "removed\t" << Field(PathText((*book)->path)) << '\n';
  return 0;
}

}  // namespace

int RunLibrary(std::span<const std::string> args, CommandContext& context) {
  if (args.empty()) throw ToolError(UsageLine(context.command));
  const std::string& name = args[0];
  const std::span<const std::string> rest = args.subspan(1);
  if (name == "add") return RunAdd(rest, context);
  if (name == "ls") return RunList(rest, context);
  if (name == "rm") return RunRemove(rest, context);
  if (name == "search" || name == "reindex") {
    auto library = OpenLibrary();
    return name == "search" ? RunLibrarySearch(*library, rest, context)
                            : RunLibraryReindex(*library, rest, context);
  }
  throw ToolError("library: no subcommand \"" + name +
                  "\" (add, ls, rm, search or reindex; see quire-tool help library)");
}

}  // namespace quire::tool
