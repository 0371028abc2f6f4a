/*
 * Finds a book's sequence pages and home page by scanning file-table lines. Each test parses its
 * line again with FileTableEntry.
 */
#include "navigation/PageSequence.h"

#include <algorithm>
#include <array>

#include "container/FileTableEntry.h"
#include "support/Ascii.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {

bool IsPageFile(std::string_view name) {
  const std::string extension = AsciiLower(ExtensionOfName(name));
  return extension == ".htm" || extension == ".html" || extension == ".txt";
}

bool TakesPartInSequence(std::string_view file_table_line) {
  const FileTableEntry entry = FileTableEntry::Parse(file_table_line);
  return entry.InSequence() && IsPageFile(entry.name);
}

std::optional<int> PreviousSequencePage(const std::vector<std::string_view>& file_table,
                                        int current) {
  const int last = static_cast<int>(file_table.size()) - 1;
  for (int i = std::min(current - 1, last); i >= 0; --i) {
    if (TakesPartInSequence(file_table[static_cast<std::size_t>(i)])) return i;
  }
  return std::nullopt;
}

std::optional<int> NextSequencePage(const std::vector<std::string_view>& file_table, int current) {
  // Clamping to 0 keeps a negative current from wrapping when it is cast to size_t.
  for (std::size_t i = static_cast<std::size_t>(std::max(current + 1, 0)); i < file_table.size();
       ++i) {
    if (TakesPartInSequence(file_table[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

HomePageChoice ChooseHomePage(const std::vector<std::string_view>& file_table,
                              bool has_sales_page) {
  if (has_sales_page) return {std::string(kSalesPageName), -1};
  // Sequence marks play no part here: the first page file by name wins, even one outside the
  // sequence.
  for (std::size_t i = 0; i < file_table.size(); ++i) {
    const std::string_view name = FileTableName(file_table[i]);
    if (IsPageFile(name)) return {std::string(name), static_cast<int>(i)};
  }
  return {};
}

}  // namespace quire
