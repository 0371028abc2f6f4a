// The reader's command line, parsed with QCommandLineParser from one table
// of options, from which the usage and the help text are made too. Qt Core
// only: no display is needed, so the rules are tested headless.
//
//   quire [BOOK]                          read BOOK; without one, the library window
//   quire [--page NAME] [--highlight PHRASE] BOOK
//                                         read BOOK from its page NAME, PHRASE marked
//   quire /REGSERVER | /UNREGSERVER       accepted for compatibility; ends at once
//   quire --screenshot FILE.png [--page NAME] BOOK
//   quire --print-pdf FILE.pdf [--page NAME] BOOK
//   quire --time-load [--state FILE] BOOK (benchmarks: see bench/gui-startup.sh)
//   quire --time-search PHRASE BOOK       (benchmarks: see bench/search-window.sh)
//   quire --time-start                    (benchmarks: see bench/start-window.sh)
//   quire --help | --version              print to standard output; end
#pragma once

#include <string>
#include <vector>

#include "support/Status.h"

namespace quire {

enum class ReaderMode {
  kRead,        // open the book in the reader window (the library window without one)
  kEndAtOnce,   // REGSERVER / UNREGSERVER: nothing to do, end with success
  kScreenshot,  // render one page to a PNG file, without a display
  kPrintPdf,    // print one page to a PDF file, without a display
  kTimeLoad,    // load the start page without a display, print how long
                // that took from program start and the peak memory
  kTimeSearch,  // run the search window's search for a phrase without a
                // display, print how long it took
  kTimeStart,   // show the library window, print how long it took until it
                // was first painted, and end
  kHelp,        // print ReaderHelp() on standard output, end with success
  kVersion,     // print ReaderVersion() on standard output, end with success
};

struct ReaderCommandLine {
  ReaderMode mode = ReaderMode::kRead;
  // The book's path; empty when none was given.
  std::string book;
  // The output file of kScreenshot and kPrintPdf.
  std::string output;
  // The file-table name of the page to render, or to open first in the
  // window; empty means the home page.
  std::string page;
  // kRead only: the phrase to highlight on that page once it is shown, as
  // the search window does for an opened hit (UTF-8); empty for none.
  std::string highlight;
  // The phrase of kTimeSearch, UTF-8.
  std::string phrase;
  // kTimeLoad only: the remembered books to read and apply, as the window
  // does at its start (nothing is written); empty reads none.
  std::string state_file;
  // --verbose: the web engine's own messages go to standard error too.
  bool verbose = false;
};

// Parses the arguments after the program name. Fails with a message that
// names the offending argument. A server switch, --help/-h or --version
// anywhere wins over everything else, in that order.
Result<ReaderCommandLine> ParseReaderCommandLine(const std::vector<std::string>& arguments);

// The usage text shown with a command-line error.
const std::string& ReaderUsage();

// The text of `quire --help`: the usage, what the reader does and what each
// option does, the measuring options under a heading of their own.
const std::string& ReaderHelp();

// The line of `quire --version`, e.g. "quire 0.1" (the project's version).
const char* ReaderVersion();

}  // namespace quire
