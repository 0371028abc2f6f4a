// The reader's commands: the "ebook:" pseudo-URLs that pages and bookmarks
// use, and the toolbar tags that stored button records carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quire {

enum class ReaderCommand {
  kBack,          // previous page of the sequence, or back in the history
  kNext,          // next page of the sequence, or forward in the history
  kRefresh,       // reload the displayed page
  kHome,          // the book's home page
  kStop,          // stop loading
  kFontSizeMenu,  // the five zoom levels, at the button
  kPrint,         // print the displayed document
  kBookmarkMenu,  // the book's bookmarks, at the button
  kSearch,        // the search window
  kAbout,         // the About window
  kExit,          // end the program
};

// The command a toolbar button's tag selects (0..9 and 11); nothing for any
// other tag, and such a button is not shown.
std::optional<ReaderCommand> CommandForToolbarTag(std::int32_t tag);

// What a navigation's URL turned out to be.
enum class CommandUrlKind {
  kCommand = 0,      // one of the six command URLs; `command` says which
  kRewritten = 1,    // an "ebook:" path, rewritten to "eapp://book/" + path
  kPassThrough = 2,  // anything else; the navigation goes ahead untouched
};

struct CommandUrl {
  CommandUrlKind kind = CommandUrlKind::kPassThrough;
  ReaderCommand command = ReaderCommand::kExit;  // meaningful for kCommand only
  std::string url;                               // the URL, rewritten for kRewritten
};

// Classifies a URL: the whole, case-sensitive strings "ebook:exit",
// "ebook:back", "ebook:next", "ebook:ferfesh", "ebook:home" and "ebook:print"
// are commands; any other URL starting with "ebook:" (case-sensitive) becomes
// "eapp://book/" followed by the rest; everything else passes through.
CommandUrl ClassifyCommandUrl(std::string_view url);

// One line of the book's bookmark list: target TAB caption TAB new-window
// mark; missing fields are empty.
struct Bookmark {
  std::string target;
  std::string caption;
  bool new_window = false;
  // False when the target is empty or only white space: the item does
  // nothing when chosen.
  bool HasTarget() const;
};
Bookmark ParseBookmark(std::string_view line);

}  // namespace quire
