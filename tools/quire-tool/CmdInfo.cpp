// quire-tool info BOOK: every setting of the book as one JSON object.
#include "container/BookSettingsJson.h"
#include "tools/quire-tool/BookSupport.h"

namespace quire::tool {

int RunInfo(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 1, 1);
  BookSettings settings;
  // The table is printed from the container's views into the mapping: a
  // large book's table is then never copied.
  auto container =
      OpenBookContainer(args[0], settings, BookContainer::FileTableCopy::kLeaveInContainer);
  Status status = container->ReadTailBlock(settings);
  if (!status.ok()) throw ToolError(NamingBook(args[0], status));
  WriteBookSettingsJson(context.out, settings, container->FileTableViews());
  return 0;
}

}  // namespace quire::tool
