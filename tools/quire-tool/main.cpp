// quire-tool: a headless command line over Quire's core libraries.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "reader/TempFolders.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

// Only the number of arguments is checked, never their content. The message is the bare usage
// line, which main prefixes with "quire-tool: ". For example, `info` with no BOOK gives
// "quire-tool: usage: quire-tool info BOOK".
void RequireArgumentCount(const Command& command, std::span<const std::string> args,
                          std::size_t minimum, std::size_t maximum) {
  if (args.size() < minimum || args.size() > maximum) {
    throw ToolError(UsageLine(command));
  }
}

std::string UsageLine(const Command& command) {
  // The space after the name is added only when usage is non-empty, so `version` gives "usage:
  // quire-tool version" with no trailing space.
  return std::string("usage: quire-tool ") + command.name + (*command.usage ? " " : "") +
         command.usage;
}

int RunVersion(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 0, 0);
  // QUIRE_VERSION must expand to a string literal, since it is joined to the neighbouring literals
  // at compile time.
  context.out << "quire-tool " QUIRE_VERSION "\n";
  return 0;
}

namespace {

bool IsHelpOption(const std::string& argument) {
  return argument == "--help" || argument == "-h";
}

void PrintUsage(std::ostream& stream) {
  stream << "usage: quire-tool COMMAND ARGS...\n"
            "       quire-tool help COMMAND    (or quire-tool COMMAND --help)\n"
            "       quire-tool --version\n"
            "commands:\n";
  for (const Command& command : AllCommands()) {
    stream << "  " << command.name << (*command.usage ? " " : "") << command.usage << "\n";
  }
}

void PrintCommandHelp(const Command& command, std::ostream& stream) {
  stream << UsageLine(command) << "\n\n" << command.help;
}

// SIGTERM, SIGINT and SIGHUP end the tool cleanly: a thread waits for them
// (they are blocked everywhere else), removes the book's temporary folder
// and ends the process with 128 + the signal's number, as a shell reports
// it.
void StopCleanlyOnSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  // The signals are blocked before the waiting thread starts, and threads created later inherit
  // the mask, so only sigwait receives them. If blocking fails, the tool keeps the default
  // handling.
  if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return;
  std::thread([stops] {
    int signal = 0;
    if (sigwait(&stops, &signal) != 0) return;
    RemoveAllTempFolders();
    // _exit skips static destructors and stream flushing, which other threads may still be using.
    // The temporary folders are removed first. SIGINT, number 2, thus ends the tool with status
    // 130.
    _exit(128 + signal);
  }).detach();
}

int UnknownCommand(const std::string& name) {
  // A name starting with '-' is reported as an option, such as "--verbose"; anything else is
  // reported as a command.
  std::cerr << "quire-tool: unknown " << (name.starts_with("-") ? "option" : "command") << " '"
            << name << "' (see quire-tool --help)\n";
  return 1;
}

}  // namespace
}  // namespace quire::tool

int main(int argc, char** argv) {
  using namespace quire::tool;
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintUsage(std::cerr);
    return 1;
  }
  // `help` alone counts as `--help`. `help NAME` is handled below.
  if (IsHelpOption(args[0]) || (args[0] == "help" && args.size() == 1)) {
    PrintUsage(std::cout);
    return 0;
  }
  // Rewriting the argument sends `--version` through the table's version command, with the same
  // output and checks.
  if (args[0] == "--version") args[0] = "version";
  if (args[0] == "help") {
    const Command* command = args.size() == 2 ? FindCommand(args[1]) : nullptr;
    if (command == nullptr) {
      if (args.size() == 2) return UnknownCommand(args[1]);
      std::cerr << "quire-tool: usage: quire-tool help COMMAND\n";
      return 1;
    }
    PrintCommandHelp(*command, std::cout);
    return 0;
  }
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) return UnknownCommand(args[0]);
  // The signal thread is started only once a real command will run. The earlier help and error
  // paths return without it.
  StopCleanlyOnSignals();
  // Only right after the command: a later "-h" may be a search phrase.
  if (args.size() > 1 && IsHelpOption(args[1])) {
    PrintCommandHelp(*command, std::cout);
    return 0;
  }
  CommandContext context{std::cout, std::cerr, *command};
  try {
    // The command's return value is the exit status. Any std::exception, ToolError or not, becomes
    // status 1. Standard output is flushed first, so partial output is complete before the error
    // line.
    const int status = command->run(std::span(args).subspan(1), context);
    std::cout.flush();
    return status;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "quire-tool: " << error.what() << "\n";
    return 1;
  }
}
