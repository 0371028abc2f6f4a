// quire-tool ls BOOK: one line per file-table line, in stored order: name,
// TAB, stored size in bytes, TAB, content type of the name.
//
// A large book (100,000 files, 1 GB) is listed in one walk over the table's
// views: the names are indexed once, the records' lengths are read from the
// file a few thousand at a time rather than through the mapping
// (BookContainer::StoredFileSizes), and the lines go out in large pieces, so
// that listing needs the memory of opening the book (docs/PERFORMANCE.md,
// "Listing a large book").
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "container/FileTableEntry.h"
#include "site/MimeTypes.h"
#include "support/Windows1252.h"
#include "tools/quire-tool/BookSupport.h"

namespace quire::tool {

int RunLs(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 1, 1);
  BookSettings settings;
  auto container =
      OpenBookContainer(args[0], settings, BookContainer::FileTableCopy::kLeaveInContainer);
  // Every line's size is its name's first line's: indexed once, a book
  // whose names are all different needs no lookup at all.
  container->IndexFileNames();
  const bool names_repeat = container->FileNamesRepeat();
  const auto& table = container->FileTableViews();
  constexpr std::size_t kLinesAtOnce = 4096;
  std::vector<std::size_t> first_lines;
  std::string lines;
  int exit_status = 0;
  for (std::size_t begin = 0; begin < table.size(); begin += kLinesAtOnce) {
    const std::size_t end = std::min(table.size(), begin + kLinesAtOnce);
    // The size of what the reader serves under each name: the first line
    // with the name, as every lookup by name finds.
    first_lines.clear();
    for (std::size_t i = begin; i < end; ++i) {
      first_lines.push_back(
          names_repeat ? container->FindFileTableLine(FileTableName(table[i])).value_or(i) : i);
    }
    const std::vector<Result<std::size_t>> sizes = container->StoredFileSizes(first_lines);
    lines.clear();
    for (std::size_t i = begin; i < end; ++i) {
      const Result<std::size_t>& size = sizes[i - begin];
      if (!size.ok()) {
        context.out << lines;
        lines.clear();
        context.err << "quire-tool: " << NamingBook(args[0], size.status()) << "\n";
        exit_status = 1;
        continue;
      }
      const std::string_view name = FileTableName(table[i]);
      lines += Windows1252ToUtf8(name);
      lines += '\t';
      char digits[24];
      lines.append(digits, std::to_chars(digits, digits + sizeof digits, *size).ptr);
      lines += '\t';
      lines += BuiltInMimeTypeOf(name);
      lines += '\n';
    }
    context.out << lines;
  }
  return exit_status;
}

}  // namespace quire::tool
