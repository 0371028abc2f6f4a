// quire-tool library: the library's subcommands, each in the file of its
// part (CmdLibrary.cpp: add, ls, rm and the dispatch; CmdLibraryIndex.cpp:
// search and reindex). `args` are the arguments after the subcommand's name.
#pragma once

#include <span>
#include <string>

#include "library/LibraryDatabase.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

int RunLibrarySearch(LibraryDatabase& library, std::span<const std::string> args,
                     CommandContext& context);
int RunLibraryReindex(LibraryDatabase& library, std::span<const std::string> args,
                      CommandContext& context);

}  // namespace quire::tool
