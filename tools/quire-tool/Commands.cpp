#include "tools/quire-tool/Command.h"

#include <array>

namespace quire::tool {

// One declaration per command source file.
int RunVersion(std::span<const std::string> args, CommandContext& context);

namespace {

const std::array kCommands = {
    Command{"version", "", RunVersion},
};

}  // namespace

std::span<const Command> AllCommands() { return kCommands; }

}  // namespace quire::tool
