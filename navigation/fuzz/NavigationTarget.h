// What the navigation fuzz target runs, shared with the test that replays
// its corpus (tests/data/fuzz/navigation/). The first byte of an input picks
// the parser; the rest is its text:
//   0  movie parameter rewriting, with the movie-name checks on every name
//   1  "ebook:" command URLs and the book-URL <-> engine-URL conversion
//   2  the page sequence and the home page over a file table
//   3  bookmark lines
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/FileTableEntry.h"
#include "navigation/BookUrls.h"
#include "navigation/MovieParams.h"
#include "navigation/PageSequence.h"
#include "navigation/ReaderCommands.h"
#include "support/Ascii.h"
#include "support/ConfinedFiles.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire::fuzz {

// The names a confined movie path may never hold as a part.
inline std::string CheckConfinedName(std::string_view name) {
  for (const NameRule rule : {NameRule::kBookPath, NameRule::kStrict}) {
    auto parts = ConfinedComponents(name, rule);
    if (!parts.ok()) {
      if (parts.status().message().empty()) return "name refused without a message";
      continue;
    }
    if (parts->empty()) return "confined name \"" + std::string(name) + "\" has no part";
    for (const std::string& part : *parts) {
      if (part.empty() || part == "." || part == ".." ||
          part.find_first_of(std::string_view("/\0:", 3)) != std::string::npos) {
        return "confined name \"" + std::string(name) + "\" has the part \"" + part + "\"";
      }
      if (rule == NameRule::kBookPath && part.find('\\') != std::string::npos) {
        return "book path \"" + std::string(name) + "\" keeps a backslash";
      }
    }
  }
  return "";
}

// Every movie named is a non-empty run of the page without quotes and gets
// the name checks; every address in the rewritten page is one handed back
// (the second pass may take apart a tag the first one wrote, as the stored
// expressions do, so an address need not stay in its tag); a page whose
// movies are all left alone comes back unchanged.
inline std::string CheckMovieParams(std::string_view page) {
  static constexpr std::string_view kAddress = "file:///fuzz/";
  if (page.find(kAddress) != std::string_view::npos) return "";
  std::string problem;
  std::size_t handed_back = 0;
  const auto extract = [&](const std::string& name) -> std::string {
    if (!name.starts_with("book/") || name.size() == 5 ||
        name.find_first_of("'\"") != std::string::npos) {
      problem = "movie name \"" + name + "\" is not a run of the page";
    }
    if (problem.empty()) problem = CheckConfinedName(name);
    if (!ConfinedComponents(name, NameRule::kBookPath).ok()) return "";
    return std::string(kAddress) + std::to_string(handed_back++) + ".swf";
  };
  const std::string rewritten = RewriteMovieParams(page, extract);
  if (!problem.empty()) return problem;
  for (std::size_t at = rewritten.find(kAddress); at != std::string::npos;
       at = rewritten.find(kAddress, at + 1)) {
    const std::size_t end = rewritten.find(".swf\">", at);
    if (end == std::string::npos ||
        std::stoul(rewritten.substr(at + kAddress.size(), end - at - kAddress.size())) >=
            handed_back) {
      return "an address never handed back";
    }
  }
  if (handed_back == 0 && rewritten != page) return "a page without movies changed";
  if (!MayHoldMovieParams(page) && rewritten != page) return "a page without <param changed";
  const std::string untouched = RewriteMovieParams(page, [](const std::string&) { return ""; });
  if (untouched != page) return "movies left alone still changed the page";
  return "";
}

inline bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

inline std::string CheckUrls(std::string_view url) {
  static constexpr std::string_view kCommands[] = {"ebook:exit",    "ebook:back", "ebook:next",
                                                   "ebook:ferfesh", "ebook:home", "ebook:print"};
  const CommandUrl classified = ClassifyCommandUrl(url);
  bool is_command = false;
  for (const std::string_view command : kCommands) is_command = is_command || url == command;
  switch (classified.kind) {
    case CommandUrlKind::kCommand:
      if (!is_command || classified.url != url) return "not a command";
      break;
    case CommandUrlKind::kRewritten:
      if (is_command || !url.starts_with("ebook:") ||
          classified.url != "eapp://book/" + std::string(url.substr(6))) {
        return "wrong rewriting";
      }
      break;
    case CommandUrlKind::kPassThrough:
      if (url.starts_with("ebook:") || classified.url != url) return "an ebook: URL went through";
      break;
  }

  // A book URL becomes ASCII for the engine, and comes back spelling the
  // same bytes (as the code page's escapes) when it held no escapes of its
  // own.
  const std::string engine = BookUrlToEngineUrl(classified.url);
  if (!IsAscii(engine)) return "engine URL not ASCII";
  if (IsAscii(classified.url) && engine != classified.url) return "an ASCII URL changed";
  if (PercentDecoded(engine) != Windows1252ToUtf8(PercentDecoded(classified.url)) &&
      classified.url.find('%') == std::string::npos) {
    return "engine URL does not spell the book URL's characters";
  }
  if (classified.url.find('%') == std::string::npos &&
      PercentDecoded(EngineUrlToBookUrl(engine)) != classified.url) {
    return "book URL did not survive the engine's form";
  }

  // An engine URL's escapes of characters the code page has become the code
  // page's escapes: the same characters, never more bytes.
  const std::string book = EngineUrlToBookUrl(url);
  if (book.size() > url.size()) return "book URL grew";
  if (IsAscii(url)) {
    const std::string decoded = PercentDecoded(url);
    if (Utf8ToWindows1252(decoded) && Windows1252ToUtf8(PercentDecoded(book)) != decoded) {
      return "book URL names other characters";
    }
  }
  return "";
}

inline std::vector<std::string_view> SplitAtLineFeeds(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The steps land on the nearest sequence page on their side and never
// outside the table; the home page is the first page file.
inline std::string CheckPageSequence(std::string_view input) {
  if (input.empty()) return "";
  const int current = static_cast<signed char>(input[0]);
  const std::vector<std::string_view> table = SplitAtLineFeeds(input.substr(1));
  const int size = static_cast<int>(table.size());
  const auto in_sequence = [&](int i) {
    return TakesPartInSequence(table[static_cast<std::size_t>(i)]);
  };
  const std::optional<int> previous = PreviousSequencePage(table, current);
  const std::optional<int> next = NextSequencePage(table, current);
  if (previous &&
      (*previous < 0 || *previous >= current || *previous >= size || !in_sequence(*previous))) {
    return "previous page out of place";
  }
  for (int i = previous ? *previous + 1 : 0; i < std::min(current, size); ++i) {
    if (in_sequence(i)) return "previous page skipped a nearer one";
  }
  if (next && (*next <= current || *next >= size || !in_sequence(*next))) {
    return "next page out of place";
  }
  for (int i = std::max(current + 1, 0); i < (next ? *next : size); ++i) {
    if (in_sequence(i)) return "next page skipped a nearer one";
  }
  for (const bool sales : {false, true}) {
    const HomePageChoice home = ChooseHomePage(table, sales);
    if (sales) {
      if (home.HomePage != kSalesPageName || home.HomePageIndex != -1) return "sales page lost";
      continue;
    }
    int first = -1;
    for (int i = 0; i < size && first < 0; ++i) {
      if (IsPageFile(FileTableName(table[static_cast<std::size_t>(i)]))) first = i;
    }
    if (first < 0 ? (!home.HomePage.empty() || home.HomePageIndex != 0)
                  : (home.HomePageIndex != first ||
                     home.HomePage != FileTableName(table[static_cast<std::size_t>(first)]))) {
      return "wrong home page";
    }
  }
  return "";
}

// A bookmark's fields are the line's first TAB-separated fields.
inline std::string CheckBookmarks(std::string_view input) {
  for (const std::string& line : SplitLines(input)) {
    const Bookmark bookmark = ParseBookmark(line);
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (std::size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    fields.push_back(rest);
    fields.resize(std::max<std::size_t>(fields.size(), 3));
    if (bookmark.target != fields[0] || bookmark.caption != fields[1] ||
        bookmark.new_window != !fields[2].empty()) {
      return "bookmark fields differ from the line's";
    }
    const bool blank = bookmark.target.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    if (bookmark.HasTarget() == blank) return "blank target decided wrongly";
  }
  return "";
}

// Runs the parser the first byte picks; returns what went wrong, or "" when
// every promise held.
inline std::string CheckNavigation(std::string_view input) {
  if (input.empty()) return "";
  const std::string_view text = input.substr(1);
  switch (static_cast<unsigned char>(input[0]) % 4) {
    case 0:
      return CheckMovieParams(text);
    case 1:
      return CheckUrls(text);
    case 2:
      return CheckPageSequence(text);
    default:
      return CheckBookmarks(text);
  }
}

}  // namespace quire::fuzz
