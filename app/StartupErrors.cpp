/*
 * Reports start-up and open failures as a line on standard error and, where the platform shows
 * message boxes, also as a modal box run with exec.
 */
#include "app/StartupErrors.h"

#include <cstdio>

#include "app/ApplicationIcon.h"
#include "app/ReaderWindow.h"

namespace quire {

std::unique_ptr<QMessageBox> OpenFailureBox(const std::string& title, const PlainMessage& message) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromStdString(title),
                                           QString::fromStdString(message.text), QMessageBox::Ok);
  // Book names and messages are shown as they are, never as markup.
  box->setTextFormat(Qt::PlainText);
  box->setDetailedText(QString::fromStdString(message.detail));
  box->setWindowIcon(ApplicationIcon());
  return box;
}

void ReportStartupError(const std::string& message, bool show_box, const std::string& title) {
  std::fprintf(stderr, "quire: %s\n", message.c_str());
  // The standard error line is written whether or not a box follows.
  if (show_box && PlatformShowsMessageBoxes()) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
}

void ReportOpenFailure(const PlainMessage& message, const std::string& title) {
  // Standard error gets the technical detail, while the box leads with the plain text.
  std::fprintf(stderr, "quire: %s\n", message.detail.c_str());
  // The temporary box is destroyed once exec returns and this statement ends.
  if (PlatformShowsMessageBoxes()) OpenFailureBox(title, message)->exec();
}

}  // namespace quire
