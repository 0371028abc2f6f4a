// quire-tool: a headless command line over Quire's core libraries.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/quire-tool/Command.h"

namespace quire::tool {

void RequireArgumentCount(const Command& command, std::span<const std::string> args,
                          std::size_t minimum, std::size_t maximum) {
  if (args.size() < minimum || args.size() > maximum) {
    throw ToolError(std::string("usage: quire-tool ") + command.name + (*command.usage ? " " : "") +
                    command.usage);
  }
}

int RunVersion(std::span<const std::string> args, CommandContext& context) {
  static const Command self{"version", "", RunVersion};
  RequireArgumentCount(self, args, 0, 0);
  context.out << "quire-tool 0.1\n";
  return 0;
}

namespace {

void PrintUsage(std::ostream& stream) {
  stream << "usage: quire-tool COMMAND ARGS...\ncommands:\n";
  for (const Command& command : AllCommands()) {
    stream << "  " << command.name << (*command.usage ? " " : "") << command.usage << "\n";
  }
}

}  // namespace
}  // namespace quire::tool

int main(int argc, char** argv) {
  using namespace quire::tool;
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 1 : 0;
  }
  CommandContext context{std::cout, std::cerr};
  for (const Command& command : AllCommands()) {
    if (args[0] != command.name) continue;
    try {
      const int status = command.run(std::span(args).subspan(1), context);
      std::cout.flush();
      return status;
    } catch (const std::exception& error) {
      std::cout.flush();
      std::cerr << "quire-tool: " << error.what() << "\n";
      return 1;
    }
  }
  std::cerr << "quire-tool: unknown command '" << args[0] << "' (see quire-tool --help)\n";
  return 1;
}
