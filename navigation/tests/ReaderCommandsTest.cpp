/*
 * Pins how the reader maps navigation input to commands. ClassifyCommandUrl sorts URLs into
 * commands, rewritten book paths and pass-through addresses; CommandForToolbarTag maps toolbar
 * tags; ParseBookmark splits bookmark lines.
 */
#include <gtest/gtest.h>

#include "navigation/ReaderCommands.h"

namespace quire {
namespace {

TEST(ReaderCommandsTest, ClassifiesNavigationUrls) {
  struct Case {
    const char* why;
    const char* url;
    CommandUrlKind kind;
    ReaderCommand command;
    const char* result;
  };
  const Case kCases[] = {
      {"exit", "ebook:exit", CommandUrlKind::kCommand, ReaderCommand::kExit, "ebook:exit"},
      {"back", "ebook:back", CommandUrlKind::kCommand, ReaderCommand::kBack, "ebook:back"},
      {"next", "ebook:next", CommandUrlKind::kCommand, ReaderCommand::kNext, "ebook:next"},
      {"refresh's stored spelling", "ebook:ferfesh", CommandUrlKind::kCommand,
       ReaderCommand::kRefresh, "ebook:ferfesh"},
      {"home", "ebook:home", CommandUrlKind::kCommand, ReaderCommand::kHome, "ebook:home"},
      {"print", "ebook:print", CommandUrlKind::kCommand, ReaderCommand::kPrint, "ebook:print"},
      {"the usual spelling is a path", "ebook:refresh", CommandUrlKind::kRewritten,
       ReaderCommand::kExit, "eapp://book/refresh"},
      {"commands compare with case", "ebook:Home", CommandUrlKind::kRewritten, ReaderCommand::kExit,
       "eapp://book/Home"},
      {"the prefix compares with case", "EBOOK:home", CommandUrlKind::kPassThrough,
       ReaderCommand::kExit, "EBOOK:home"},
      {"a page path", "ebook:chapter2.htm", CommandUrlKind::kRewritten, ReaderCommand::kExit,
       "eapp://book/chapter2.htm"},
      {"the prefix alone", "ebook:", CommandUrlKind::kRewritten, ReaderCommand::kExit,
       "eapp://book/"},
      {"a command with a query is a path", "ebook:print?x", CommandUrlKind::kRewritten,
       ReaderCommand::kExit, "eapp://book/print?x"},
      {"web address", "http://example.org/", CommandUrlKind::kPassThrough, ReaderCommand::kExit,
       "http://example.org/"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const CommandUrl result = ClassifyCommandUrl(row.url);
    EXPECT_EQ(result.kind, row.kind);
    // The command is compared only for rows classified as commands; for the other kinds it is left
    // unchecked.
    if (row.kind == CommandUrlKind::kCommand) {
      EXPECT_EQ(result.command, row.command);
    }
    EXPECT_EQ(result.url, row.result);
  }
}

TEST(ReaderCommandsTest, ToolbarTags) {
  EXPECT_EQ(CommandForToolbarTag(0), ReaderCommand::kBack);
  EXPECT_EQ(CommandForToolbarTag(7), ReaderCommand::kBookmarkMenu);
  EXPECT_EQ(CommandForToolbarTag(11), ReaderCommand::kExit);
  // Tags outside the mapping, whether negative or large, give no command rather than a default.
  for (int unknown : {10, 12, -1, 1000}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(CommandForToolbarTag(unknown).has_value());
  }
}

TEST(ReaderCommandsTest, BookmarkLines) {
  struct Case {
    const char* why;
    const char* line;
    const char* target;
    const char* caption;
    bool new_window;
    bool has_target;
  };
  // Fields are tab-separated: target, caption, then an optional 1 for a new window. A target of
  // only spaces is kept as written, but HasTarget reports false. A line without a tab has an empty
  // caption.
  const Case kCases[] = {
      {"page in the main window", "eapp://book/intro.htm\tIntroduction", "eapp://book/intro.htm",
       "Introduction", false, true},
      {"new-window mark", "eapp://book/intro.htm\tIntroduction\t1", "eapp://book/intro.htm",
       "Introduction", true, true},
      {"blank target does nothing", "  \tNothing", "  ", "Nothing", false, false},
      {"no tab: empty caption", "eapp://book/a.htm", "eapp://book/a.htm", "", false, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const Bookmark bookmark = ParseBookmark(row.line);
    EXPECT_EQ(bookmark.target, row.target);
    EXPECT_EQ(bookmark.caption, row.caption);
    EXPECT_EQ(bookmark.new_window, row.new_window);
    EXPECT_EQ(bookmark.HasTarget(), row.has_target);
  }
}

}  // namespace
}  // namespace quire
