// quire-tool ls BOOK: one line per file-table line, in stored order: name,
// TAB, stored size in bytes, TAB, content type of the name.
#include "container/FileTableEntry.h"
#include "site/MimeTypes.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"
#include "tools/quire-tool/BookSupport.h"

namespace quire::tool {

int RunLs(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 1, 1);
  BookSettings settings;
  auto container =
      OpenBookContainer(args[0], settings, BookContainer::FileTableCopy::kLeaveInContainer);
  int exit_status = 0;
  const auto& table = container->FileTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string_view name = FileTableName(table[i]);
    // The size of what the reader serves under this name: the first line
    // with the name, as every lookup by name finds.
    auto bytes = container->StoredFileBytes(container->FindFileTableLine(name).value_or(i));
    if (!bytes.ok()) {
      context.err << "quire-tool: " << NamingBook(args[0], bytes.status()) << "\n";
      exit_status = 1;
      continue;
    }
    context.out << Windows1252ToUtf8(name) << '\t' << bytes->size() << '\t' << MimeTypeForName(name)
                << '\n';
  }
  return exit_status;
}

}  // namespace quire::tool
