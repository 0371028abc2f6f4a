// quire-tool library search WORDS... [--json] and quire-tool library reindex.
#include "tools/quire-tool/LibraryCommands.h"

namespace quire::tool {

int RunLibrarySearch(LibraryDatabase&, std::span<const std::string>, CommandContext&) {
  throw ToolError("library search: not built yet");
}

int RunLibraryReindex(LibraryDatabase&, std::span<const std::string>, CommandContext&) {
  throw ToolError("library reindex: not built yet");
}

}  // namespace quire::tool
