// quire-tool extract BOOK DIR: writes every stored file under DIR by its
// name. Names that would leave DIR are refused (and reported); the rest is
// still written; the exit status is 1 when anything was refused.
#include "container/BookExtract.h"
#include "tools/quire-tool/BookSupport.h"

namespace quire::tool {

int RunExtract(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 2, 2);
  BookSettings settings;
  auto container =
      OpenBookContainer(args[0], settings, BookContainer::FileTableCopy::kLeaveInContainer);
  auto result = ExtractBookFiles(*container, args[1]);
  if (!result.ok()) throw ToolError(result.status().message());
  for (const std::string& problem : result->problems) {
    context.err << "quire-tool: " << problem << "\n";
  }
  return result->problems.empty() ? 0 : 1;
}

}  // namespace quire::tool
