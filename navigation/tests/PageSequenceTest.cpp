/*
 * Pins the page sequence helpers over a book's file table, whose lines read name=fields with
 * tab-separated fields. A page file is one whose name ends in .htm, .html or .txt, in any case. A
 * line takes part in the sequence when its second field is *. Previous and next step from a
 * position over lines that fail either test, and ChooseHomePage picks the start page.
 */
#include <gtest/gtest.h>

#include "navigation/PageSequence.h"

namespace quire {
namespace {

TEST(PageSequenceTest, PageFilesByExtensionInAnyCase) {
  struct Case {
    const char* name;
    bool page;
  };
  // The extension must end the whole name: a dot in a folder name, or a path part after the dot,
  // does not count.
  const Case kCases[] = {
      {"book/index.htm", true}, {"book/INDEX.HTM", true},   {"book/a.Html", true},
      {"book/notes.txt", true}, {"book/notes.text", false}, {"book/p.jpg", false},
      {"book/htm", false},      {"book.htm/x", false},      {"a.htm\\b", false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsPageFile(row.name), row.page);
  }
}

// a.htm (marked), p.jpg (marked, not a page), b.htm (unmarked), c.html (marked).
const std::vector<std::string> kTable = {
    "book/a.htm=*\t*\t\t0",
    "book/p.jpg=\t*\t\t10",
    "book/b.htm=*\t\t\t20",
    "book/c.html=\t*\t\t30",
};

TEST(PageSequenceTest, StepsOverUnmarkedPagesAndNonPages) {
  struct Case {
    const char* why;
    int current;
    std::optional<int> previous;
    std::optional<int> next;
  };
  // Positions are table indexes. -1 is the stored start page and, like a position past the end, is
  // still a valid place to step from.
  const Case kCases[] = {
      {"from a.htm, next skips p.jpg and b.htm", 0, std::nullopt, 3},
      {"from c.html, back skips to a.htm; nothing after", 3, 0, std::nullopt},
      {"from the unmarked b.htm both directions work", 2, 0, 3},
      {"the stored start page (-1) starts next at 0", -1, std::nullopt, 0},
      {"a position past the end still finds the last page", 10, 3, std::nullopt},
  };
  // The same table as views into its lines, as the reader passes a book's.
  const std::vector<std::string_view> views(kTable.begin(), kTable.end());
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(PreviousSequencePage(views, row.current), row.previous);
    EXPECT_EQ(NextSequencePage(views, row.current), row.next);
  }
}

TEST(PageSequenceTest, LineWithoutFieldsTakesNoPart) {
  EXPECT_FALSE(TakesPartInSequence("book/a.htm"));
  EXPECT_FALSE(TakesPartInSequence("book/a.htm=*"));
  EXPECT_TRUE(TakesPartInSequence("book/a.htm=\t*"));
}

TEST(PageSequenceTest, HomePageChoice) {
  struct Case {
    const char* why;
    std::vector<std::string> table;
    bool sales_page;
    std::string home;
    int index;
  };
  // Without the sales page, the first page file wins even if it is unmarked. An empty home with
  // index 0 means no line names a page file.
  const Case kCases[] = {
      {"the stored start page wins", kTable, true, "book/___sales___.html", -1},
      {"first page file, sequence mark plays no part",
       {"book/logo.gif=\t\t\t0", "book/B.TXT=\t\t\t5", "book/a.htm=\t*\t\t9"},
       false,
       "book/B.TXT",
       1},
      {"no page file: empty, position 0", {"book/logo.gif=\t\t\t0"}, false, "", 0},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const std::vector<std::string_view> views(row.table.begin(), row.table.end());
    const HomePageChoice choice = ChooseHomePage(views, row.sales_page);
    EXPECT_EQ(choice.HomePage, row.home);
    EXPECT_EQ(choice.HomePageIndex, row.index);
  }
}

}  // namespace
}  // namespace quire
