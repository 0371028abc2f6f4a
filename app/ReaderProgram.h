// The reader program from its command line to its exit status: reads the
// command line, and without a book shows the start window (the web engine
// never starts); with one, prepares the web engine, creates the application
// and the reader window, opens the book and runs the loop; or, headless,
// runs one of the modes of HeadlessRun.h and ends.
#pragma once

namespace quire {

// The whole program; `main` only calls this. Returns the exit status: 0, or
// 1 after a start-up error, which is shown in a message box (with a display)
// and always written to standard error as "quire: MESSAGE".
int RunReaderProgram(int argc, char** argv);

}  // namespace quire
