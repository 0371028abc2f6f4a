// StartupErrors: how the reader says that it could not start: a line on
// standard error always, and with a display a message box (for a book that
// could not be opened, the plain-language box with the technical detail
// behind "Show Details...").
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

#include "app/OpenFailure.h"

namespace quire {

// The box that tells a person why the book could not be opened: the error
// icon, `message.text` and, behind "Show Details...", `message.detail`.
std::unique_ptr<QMessageBox> OpenFailureBox(const std::string& title, const PlainMessage& message);

// Writes "quire: MESSAGE" to standard error and, when `show_box` and the
// desktop can show one, a box titled `title` with the message.
void ReportStartupError(const std::string& message, bool show_box, const std::string& title);

// The book could not be opened: standard error keeps the technical line;
// the box says it in plain words.
void ReportOpenFailure(const PlainMessage& message, const std::string& title);

}  // namespace quire
