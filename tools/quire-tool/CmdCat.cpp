// quire-tool cat [--stored] BOOK NAME: a book file's bytes as the browser
// receives them (HTML pages with their movies written out and their page
// variables expanded), or with --stored exactly as stored.
#include <memory>

#include "navigation/PageSequence.h"
#include "reader/ReaderCore.h"
#include "support/Windows1252.h"
#include "tools/quire-tool/BookSupport.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {
namespace {

// The book's own spelling of a name typed on the command line: the
// terminal's UTF-8 turned into the book's code page when only that finds it.
std::optional<std::string> BookName(ReaderCore& core, const std::string& typed) {
  if (typed == kSalesPageName && !core.Settings().SalesPageText.empty()) return typed;
  if (core.Container().FindFileTableLine(typed)) return typed;
  auto converted = Utf8ToWindows1252(typed);
  if (converted && core.Container().FindFileTableLine(*converted)) return converted;
  return std::nullopt;
}

}  // namespace

int RunCat(std::span<const std::string> args, CommandContext& context) {
  const bool stored = !args.empty() && args[0] == "--stored";
  if (stored) args = args.subspan(1);
  RequireArgumentCount(context.command, args, 2, 2);
  std::unique_ptr<ReaderCore> core = OpenReader(args[0]);
  const std::optional<std::string> name = BookName(*core, args[1]);
  if (!name) throw ToolError("no file named \"" + args[1] + "\" in " + args[0]);
  MemoryStream page;
  if (stored) {
    const Status status = core->Container().ReadFileBytes(*name, page);
    if (!status.ok()) throw ToolError(NamingBook(args[0], status));
  } else {
    core->ProducePage(*name, page);
  }
  context.out.write(page.Data().data(), static_cast<std::streamsize>(page.Size()));
  return 0;
}

}  // namespace quire::tool
