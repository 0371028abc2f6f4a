// The book's page sequence: the file-table lines that "back" and "next" step
// through when the book asks for sequential navigation, and the choice of the
// home page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// The name under which the reader serves a book's stored start page.
inline constexpr std::string_view kSalesPageName = "book/___sales___.html";

// True when the name's extension, lower-cased, is ".htm", ".html" or ".txt".
bool IsPageFile(std::string_view name);

// True when a file-table line takes part in the page sequence: its second
// TAB field (SequenceMark) is not empty and its name is a page file.
bool TakesPartInSequence(std::string_view file_table_line);

// The position of the nearest line before (or after) `current` that takes
// part in the sequence; nothing when there is none. `current` may be -1 (the
// stored start page), so that the next page is searched from position 0.
// The lines are views (a container's table, not copied).
std::optional<int> PreviousSequencePage(const std::vector<std::string_view>& file_table,
                                        int current);
std::optional<int> NextSequencePage(const std::vector<std::string_view>& file_table, int current);

struct HomePageChoice {
  std::string HomePage;   // a file-table name, the sales page name, or empty
  int HomePageIndex = 0;  // its position; -1 for the sales page
};

// The home page: the stored start page when the book has one, else the first
// file-table line that is a page file; empty with position 0 when none is.
HomePageChoice ChooseHomePage(const std::vector<std::string_view>& file_table, bool has_sales_page);

}  // namespace quire
