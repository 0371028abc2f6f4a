// HeadlessRun: the reader's modes without a display: a page rendered to a
// PNG or PDF file, and the measuring modes of the benchmarks (the start
// page's load and first movie frame, the search window's run). Each runs
// the reader window offscreen on the application's loop and ends.
#pragma once

#include <QElapsedTimer>
#include <string>

#include "app/CommandLine.h"
#include "app/ReaderWindow.h"
#include "browser/ReaderProfile.h"

namespace quire {

// The program's clock, started at the first moment of the program; the
// measuring modes report their times on it.
QElapsedTimer& ProgramClock();

// Runs the headless mode `line` asks for with the book `book` (opened by
// `open_book`); prints what the mode reports and returns the exit status
// (0, or 1 after an error written to standard error).
int RunHeadless(const ReaderCommandLine& line, ReaderProfile& profile,
                const std::string& executable, const std::string& book,
                const ReaderWindow::BookOpener& open_book);

}  // namespace quire
