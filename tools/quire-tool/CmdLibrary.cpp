// quire-tool library: the dispatch to the library's subcommands, and add,
// ls and rm.
#include "tools/quire-tool/LibraryCommands.h"

namespace quire::tool {

int RunLibrary(std::span<const std::string>, CommandContext&) {
  throw ToolError("library: not built yet");
}

}  // namespace quire::tool
