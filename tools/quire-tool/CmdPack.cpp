// quire-tool pack SETTINGS DIR OUT: builds a book executable from a settings
// file (docs/BOOK-SETTINGS.md) and the files under DIR.
#include <cstdio>
#include <fstream>

#include "container/BookPackage.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

int RunPack(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 3, 3);
  auto book = PackBook(args[0], args[1]);
  if (!book.ok()) throw ToolError(book.status().message());
  // Write beside the target and rename, so OUT is never left half written.
  const std::string temporary = args[2] + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(book->data(), static_cast<std::streamsize>(book->size()));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw ToolError("Cannot write \"" + args[2] + "\"");
    }
  }
  if (std::rename(temporary.c_str(), args[2].c_str()) != 0) {
    std::remove(temporary.c_str());
    throw ToolError("Cannot write \"" + args[2] + "\"");
  }
  return 0;
}

}  // namespace quire::tool
