// What the page-production fuzz target runs, shared with the test that
// replays its corpus (tests/data/fuzz/page-production/). An input is a small
// book: NUL-separated records, the first the page variables ("name=value"
// lines), each further one a file ("book/" + the text up to the first line
// feed is its name, the rest its bytes). Every file is then served as the
// reader serves it: movies written to the book's temporary folder, their
// parameters rewritten, the page variables expanded.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "container/BookWriter.h"
#include "navigation/MovieParams.h"
#include "navigation/fuzz/NavigationTarget.h"
#include "reader/ReaderCore.h"
#include "site/MimeTypes.h"
#include "support/Ascii.h"
#include "support/Status.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire::fuzz {

// The page variables expanded the plain way: for each variable in turn, a
// scan from the start that replaces every "<%name%>" (letter case ignored)
// by the value of the first line of that name.
inline std::string ExpandTheSlowWay(std::string page, const std::vector<std::string>& variables) {
  for (const std::string& line : variables) {
    const std::string_view name = NameOfLine(line);
    std::string_view value;
    for (const std::string& candidate : variables) {
      if (EqualsIgnoringCase1252(NameOfLine(candidate), name)) {
        value = ValueOfLine(candidate);
        break;
      }
    }
    std::string out;
    for (std::size_t at = 0; at < page.size();) {
      if (page.compare(at, 2, "<%") == 0 && at + name.size() + 4 <= page.size() &&
          EqualsIgnoringCase1252(std::string_view(page).substr(at + 2, name.size()), name) &&
          page.compare(at + 2 + name.size(), 2, "%>") == 0) {
        out += value;
        at += name.size() + 4;
      } else {
        out += page[at++];
      }
    }
    page = std::move(out);
  }
  return page;
}

// Every address of the temporary folder in `page` is a quoted movie value
// (the second rewriting pass may take apart a tag the first one wrote, as
// the stored expressions do) that names a plain file written below the
// folder, by way of plain folders.
inline std::string CheckMovieAddresses(std::string_view page, const std::string& folder) {
  const std::string prefix = "file://" + folder;
  for (std::size_t at = page.find(prefix); at != std::string_view::npos;
       at = page.find(prefix, at + 1)) {
    if (at < 7 || page.substr(at - 7, 7) != "value=\"") return "a movie address outside a value";
    const std::size_t end = page.find('"', at);
    if (end == std::string_view::npos || page.substr(end, 2) != "\">") return "tag not closed";
    std::string address(page.substr(at + 7, end - at - 7));
    if (address.find_first_of("\"' ") != std::string::npos) return "address not encoded";
    // A query or fragment the page gave a stored movie follows its address
    // as written; a "?" or "#" of the file's own name is encoded.
    address = address.substr(0, address.find_first_of("?#"));
    const std::optional<std::string> path = Utf8ToWindows1252(PercentDecoded(address));
    if (!path || !path->starts_with(folder)) return "address names another file: " + address;
    std::string_view rest = std::string_view(*path).substr(folder.size());
    std::string walked = folder;
    while (true) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (part.empty() || part == "." || part == "..") return "address walks: " + address;
      walked += part;
      struct stat info {};
      if (lstat(walked.c_str(), &info) != 0) return "movie not written: " + address;
      if (slash == std::string_view::npos) {
        if (!S_ISREG(info.st_mode)) return "movie not a plain file: " + address;
        break;
      }
      if (!S_ISDIR(info.st_mode)) return "movie under a non-folder: " + address;
      walked += '/';
      rest.remove_prefix(slash + 1);
    }
  }
  return "";
}

// Builds the book `input` describes, serves every file of it with movies
// written below `root` (an empty folder), and returns what went wrong, or ""
// when every promise held: stored bytes served as stored, variables expanded
// as the slow way does, movie addresses naming files written inside the
// book's folder, nothing else written under `root`, and nothing left behind.
inline std::string CheckPageProduction(std::string_view input, const std::string& root) {
  std::vector<std::string_view> records;
  while (records.size() < 17) {
    const std::size_t end = input.find('\0');
    records.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  BookSettings settings;
  settings.BookId = "fuzz";
  settings.PageVariables = SplitLines(records[0]);
  std::vector<StoredFile> files;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::size_t end = records[i].find('\n');
    StoredFile file;
    file.Name = "book/" + std::string(records[i].substr(0, end));
    if (end != std::string_view::npos) file.Content = records[i].substr(end + 1);
    file.SequenceMark = "*";
    files.push_back(std::move(file));
  }
  auto book = BuildBookExecutable(files, settings);
  if (!book.ok()) return "";
  std::string problem;
  {
    auto core = ReaderCore::Open(MemoryBytes(std::move(book).value()),
                                 {.temp_root = root, .note = [](const std::string&) {}});
    if (!core.ok()) return "a written book does not open: " + core.status().message();
    ReaderCore& reader = **core;
    const std::vector<std::string>& variables = reader.Settings().PageVariables;
    for (const StoredFile& file : files) {
      MemoryStream scratch;
      std::string served;
      try {
        served = std::string(reader.ServedBytes(file.Name, scratch));
      } catch (const QuireError& error) {
        if (std::string(error.what()).empty()) return "an error without a message";
        continue;
      }
      const std::optional<std::size_t> line = reader.FindFileTableLine(file.Name);
      if (!line) return "a stored file is missing";
      const std::string stored(*reader.Container().StoredFileBytes(*line));
      const bool page = !stored.empty() && MimeTypeForName(file.Name) == "text/html";
      const bool movies = page && MayHoldMovieParams(stored);
      if (!movies && served != (page ? ExpandTheSlowWay(stored, variables) : stored)) {
        return "\"" + file.Name + "\" served differently from its stored bytes";
      }
      if (!reader.TempDir().empty()) {
        problem = CheckMovieAddresses(served, reader.TempDir());
        if (!problem.empty()) return problem;
      }
    }
    // Whatever was written lies in the book's folder, as plain files and
    // folders.
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
      const std::string path = entry->path().string();
      if (reader.TempDir().empty() || !(path + "/").starts_with(reader.TempDir())) {
        return "written outside the book's folder: " + path;
      }
      if (entry->is_symlink()) return "a link in the book's folder: " + path;
    }
    if (error) return "the temporary root cannot be listed: " + error.message();
  }
  std::error_code error;
  if (!std::filesystem::is_empty(root, error) || error) return "the book's folder stayed behind";
  return problem;
}

}  // namespace quire::fuzz
