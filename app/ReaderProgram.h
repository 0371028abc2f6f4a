// The reader program from its command line to its exit status: reads the
// command line, prepares the web engine, creates the application and the
// windows, opens the book and runs the loop; or, headless, renders one page
// to a PNG or PDF file and ends.
#pragma once

#include <QIcon>
#include <QMessageBox>
#include <memory>
#include <string>

#include "app/OpenFailure.h"

namespace quire {

// The box that tells a person why the book could not be opened: the error
// icon, `message.text` and, behind "Show Details...", `message.detail`.
std::unique_ptr<QMessageBox> OpenFailureBox(const std::string& title, const PlainMessage& message);

// Quire's application icon (desktop/icons, compiled into the resources) in
// all its sizes; every window of the program shows it.
QIcon ApplicationIcon();

// The whole program; `main` only calls this. Returns the exit status: 0, or
// 1 after a start-up error, which is shown in a message box (with a display)
// and always written to standard error as "quire: MESSAGE".
int RunReaderProgram(int argc, char** argv);

}  // namespace quire
