// quire-tool's subcommands. Each lives in its own source file and is listed
// once in the table of Commands.cpp.
#pragma once

#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>

namespace quire::tool {

// Thrown by a command for an error the user caused; main prints
// "quire-tool: " + message on standard error and exits with status 1.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Command;

struct CommandContext {
  std::ostream& out;       // standard output, binary
  std::ostream& err;       // standard error
  const Command& command;  // the command being run, as the table lists it
};

struct Command {
  const char* name;
  const char* usage;  // arguments after the command name, e.g. "BOOK NAME"
  // Runs with the arguments after the command name; returns the exit status.
  int (*run)(std::span<const std::string> args, CommandContext& context);
  // What `quire-tool help NAME` prints after the usage line: what the
  // command does, in lines of at most 80 characters, each ending in "\n".
  const char* help = "";
};

// All commands, in the order `quire-tool --help` lists them.
std::span<const Command> AllCommands();

// The command named `name`; nullptr when there is none.
const Command* FindCommand(const std::string& name);

// "usage: quire-tool NAME ARGS": the usage line of `command`.
std::string UsageLine(const Command& command);

// Throws a ToolError with the usage line of `command` unless `args` has
// between `minimum` and `maximum` entries.
void RequireArgumentCount(const Command& command, std::span<const std::string> args,
                          std::size_t minimum, std::size_t maximum);

}  // namespace quire::tool
