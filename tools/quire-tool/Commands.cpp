#include <array>

#include "tools/quire-tool/Command.h"

namespace quire::tool {

// One declaration per command source file.
int RunVersion(std::span<const std::string> args, CommandContext& context);
int RunPack(std::span<const std::string> args, CommandContext& context);
int RunLs(std::span<const std::string> args, CommandContext& context);
int RunInfo(std::span<const std::string> args, CommandContext& context);
int RunExtract(std::span<const std::string> args, CommandContext& context);
int RunCat(std::span<const std::string> args, CommandContext& context);
int RunGet(std::span<const std::string> args, CommandContext& context);
int RunSearch(std::span<const std::string> args, CommandContext& context);
int RunGif(std::span<const std::string> args, CommandContext& context);

namespace {

const std::array kCommands = {
    Command{"cat", "[--stored] BOOK NAME", RunCat},
    Command{"extract", "BOOK DIR", RunExtract},
    Command{"get", "[--read-size N] BOOK URL", RunGet},
    Command{"gif", "FILE", RunGif},
    Command{"info", "BOOK", RunInfo},
    Command{"ls", "BOOK", RunLs},
    Command{"pack", "SETTINGS DIR OUT", RunPack},
    Command{"search", "BOOK PHRASE", RunSearch},
    Command{"version", "", RunVersion},
};

}  // namespace

std::span<const Command> AllCommands() {
  return kCommands;
}

}  // namespace quire::tool
