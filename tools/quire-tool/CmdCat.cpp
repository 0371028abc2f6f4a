// quire-tool cat [--stored] BOOK NAME: a book file's bytes as the browser
// receives them (HTML pages with their movies written out and their page
// variables expanded), or with --stored exactly as stored.
#include <memory>

#include "reader/ReaderCore.h"
#include "tools/quire-tool/Command.h"
#include "tools/quire-tool/ToolSupport.h"

namespace quire::tool {

int RunCat(std::span<const std::string> args, CommandContext& context) {
  static const Command self{"cat", "[--stored] BOOK NAME", RunCat};
  const bool stored = !args.empty() && args[0] == "--stored";
  if (stored) args = args.subspan(1);
  RequireArgumentCount(self, args, 2, 2);
  std::unique_ptr<ReaderCore> core = OpenReader(args[0]);
  TMemoryStream page;
  if (stored) {
    const Status status = core->Container().ReadFileBytes(args[1], page);
    if (!status.ok()) throw ToolError(args[0] + ": " + status.message());
  } else {
    core->ProducePage(args[1], page);
  }
  if (page.Empty() && !core->Container().FindFileTableLine(args[1]) &&
      args[1] != "book/___sales___.html") {
    throw ToolError("no file named \"" + args[1] + "\" in " + args[0]);
  }
  context.out.write(page.Data().data(), static_cast<std::streamsize>(page.Size()));
  return 0;
}

}  // namespace quire::tool
