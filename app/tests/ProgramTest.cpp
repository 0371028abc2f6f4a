// The quire executable's help, version, command-line errors and the search
// window's timing, run as a user runs them, without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "container/BookWriter.h"
#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using tool::testing::ToolOutput;
using tool::testing::ToolRunner;

enum class Display { kNone, kOffscreen };

ToolOutput RunQuire(const std::vector<std::string>& arguments, Display display = Display::kNone) {
  static const ToolRunner runner;
  // No display: help and version must not need one.
  std::vector<std::string> line = {"-u", "DISPLAY",        "-u", "WAYLAND_DISPLAY",
                                   "-u", "QT_QPA_PLATFORM"};
  if (display == Display::kOffscreen) line.push_back("QT_QPA_PLATFORM=offscreen");
  line.push_back(std::string(QUIRE_BINARY_DIR) + "/app/quire");
  line.insert(line.end(), arguments.begin(), arguments.end());
  return runner.RunProgram("/usr/bin/env", line);
}

TEST(ProgramTest, HelpAndVersionPrintToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const ToolOutput help = RunQuire({option});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("usage: quire [BOOK]\n"));
    EXPECT_THAT(help.out, HasSubstr("--screenshot FILE.png"));
    EXPECT_EQ(help.err, "");
  }
  const ToolOutput version = RunQuire({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, MatchesRegex("quire [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"));
  EXPECT_EQ(version.err, "");
}

// The help tells what the program does without a book, and keeps the
// measuring options apart from a reader's own.
TEST(ProgramTest, HelpKeepsTheMeasuringOptionsApart) {
  const ToolOutput help = RunQuire({"--help"});
  EXPECT_THAT(help.out, HasSubstr("Without BOOK, shows the library\nwindow"));
  EXPECT_THAT(help.out, Not(HasSubstr("own executable")));
  const std::size_t measuring = help.out.find("\nmeasuring options");
  ASSERT_NE(measuring, std::string::npos) << help.out;
  for (const char* option :
       {"--time-load", "--time-search PHRASE", "--time-start", "--state FILE"}) {
    EXPECT_GT(help.out.find(std::string("\n  ") + option), measuring) << option;
  }
  for (const char* option : {"--screenshot FILE.png", "--print-pdf FILE.pdf", "--page NAME",
                             "--highlight PHRASE", "--verbose", "-h, --help", "--version"}) {
    EXPECT_LT(help.out.find(std::string("\n  ") + option), measuring) << option;
  }
}

// The web engine describes its set-up on standard error only when asked.
TEST(ProgramTest, TheWebEnginesSetUpIsShownOnlyWhenAsked) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("quire-verbose-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto bytes = BuildBookExecutable({StoredFile{"book/a.htm", "a page", "*", "*", ""}}, {});
  ASSERT_TRUE(bytes.ok()) << bytes.status().message();
  const std::string book = (folder / "book.exe").string();
  std::ofstream(book, std::ios::binary) << *bytes;
  const std::string picture = (folder / "page.png").string();
  const ToolOutput quiet = RunQuire({"--screenshot", picture, book});
  const ToolOutput verbose = RunQuire({"--verbose", "--screenshot", picture, book});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_THAT(quiet.err, Not(HasSubstr("qt.webenginecontext")));
  EXPECT_THAT(verbose.err, HasSubstr("qt.webenginecontext"));
}

TEST(ProgramTest, UnknownOptionFailsWithTheUsage) {
  const ToolOutput run = RunQuire({"--zoom", "book.exe"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, StartsWith("quire: unknown option \"--zoom\"\nusage: quire [BOOK]\n"));
}

// The benchmark's hook (bench/search-window.sh): the search window's own
// run, offscreen, with what it listed and how long it took.
TEST(ProgramTest, TimeSearchRunsTheSearchWindowsSearch) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                       ("quire-time-search-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  BookSettings settings;
  settings.BookId = "5EA4C400000000AD";
  auto bytes = BuildBookExecutable(
      {StoredFile{"book/a.htm", "<title>One &amp; Two</title>a chapter", "*", "*", ""},
       StoredFile{"book/b.htm", "no hit here", "*", "*", ""},
       StoredFile{"book/c.txt", "CHAPTER", "*", "*", ""}},
      settings);
  ASSERT_TRUE(bytes.ok()) << bytes.status().message();
  const std::string book = (folder / "book.exe").string();
  std::ofstream(book, std::ios::binary) << *bytes;

  const ToolOutput run = RunQuire({"--time-search", "chapter", book});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(
      run.out,
      MatchesRegex("search window: 2 pages listed in [0-9.]+ ms \\(Search done: "
                   "2 pages found in 3 files\\); again [0-9.]+ ms; search engine alone [0-9.]+ "
                   "ms\n"));
}

// Without a book the library window shows no web page, so the web engine is
// never started: nothing of it is left behind when the program ends (its
// helpers once outlived the start window, kept by the readers it started).
TEST(ProgramTest, TheLibraryWindowStartsNoWebEngineHelper) {
  const std::filesystem::path state = std::filesystem::path(::testing::TempDir()) /
                                      ("quire-start-state-" + std::to_string(getpid()));
  std::filesystem::create_directories(state);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  setenv("XDG_DATA_HOME", state.c_str(), 1);  // the library
  // Every process the program leaves behind becomes this one's child.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ToolOutput run = RunQuire({"--time-start"}, Display::kOffscreen);
  int status = 0;
  const pid_t left = waitpid(-1, &status, WNOHANG);
  const int error = errno;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(state);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out,
              MatchesRegex("start window painted after [0-9]+ ms; peak memory [0-9]+ kB\n"));
  EXPECT_EQ(left, -1) << "a process was left behind";
  EXPECT_EQ(error, ECHILD);
}

}  // namespace
}  // namespace quire
