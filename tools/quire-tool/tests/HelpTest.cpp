// quire-tool's help and version: on standard output with status 0; anything
// it does not know fails with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire::tool {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::ToolOutput;
using testing::ToolRunner;

// The full text printed by both `help info` and `info --help`: the usage line, a blank line, then
// the table's help text.
const char kInfoHelp[] =
    "usage: quire-tool info BOOK\n\nPrints every setting of BOOK as one JSON object.\n";

TEST(HelpTest, HelpAndVersionGoToStandardOutput) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    std::string out_start;
  };
  // "-h" after the command wins even with more arguments following it, because main looks only at
  // the argument right after the command name.
  const Case kCases[] = {
      {"--help", {"--help"}, "usage: quire-tool COMMAND ARGS...\n"},
      {"-h", {"-h"}, "usage: quire-tool COMMAND ARGS...\n"},
      {"help alone", {"help"}, "usage: quire-tool COMMAND ARGS...\n"},
      {"help for a command", {"help", "info"}, kInfoHelp},
      {"a command's --help", {"info", "--help"}, kInfoHelp},
      {"a command's -h, even with its other arguments", {"info", "-h", "book.exe"}, kInfoHelp},
  };
  ToolRunner runner;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const ToolOutput run = runner.Run(row.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, StartsWith(row.out_start));
    EXPECT_EQ(run.err, "");
  }
  const ToolOutput version = runner.Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version is two or three dot-separated numbers. The `version` command must print the same
  // line.
  EXPECT_THAT(version.out, MatchesRegex("quire-tool [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"));
  EXPECT_EQ(runner.Run({"version"}).out, version.out);
}

TEST(HelpTest, EveryListedCommandHasItsOwnHelp) {
  ToolRunner runner;
  std::istringstream listing(runner.Run({"--help"}).out);
  std::string line;
  // This skips the header up to "commands:". Each later line is two spaces, the name, then a space
  // and the usage if there is one.
  while (std::getline(listing, line) && line != "commands:") {
  }
  int commands = 0;
  while (std::getline(listing, line)) {
    // For version, whose usage is empty, find returns npos. The length then wraps to a huge value
    // and substr takes the rest of the line.
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    SCOPED_TRACE(name);
    ++commands;
    const ToolOutput help = runner.Run({"help", name});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("usage: quire-tool " + line.substr(2) + "\n\n"));
    // A description follows the usage line.
    EXPECT_GT(help.out.size(), line.size() + 20);
  }
  EXPECT_GT(commands, 0);
}

TEST(HelpTest, UnknownNamesFailWithStatusOne) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    std::string err;
  };
  // `ls --long` passes the argument count check, so RunLs tries to open "--long" as a book. Its
  // error must name it.
  const Case kCases[] = {
      {"no command", {}, "usage: quire-tool COMMAND ARGS...\n"},
      {"unknown option", {"--verbose"}, "unknown option '--verbose'"},
      {"unknown command", {"list"}, "unknown command 'list'"},
      {"help for an unknown command", {"help", "list"}, "unknown command 'list'"},
      {"help for two commands", {"help", "info", "ls"}, "usage: quire-tool help COMMAND"},
      {"a command's unknown option reaches the command", {"ls", "--long"}, "--long"},
  };
  ToolRunner runner;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const ToolOutput run = runner.Run(row.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr(row.err));
  }
}

}  // namespace
}  // namespace quire::tool
