// AboutWindow: the About window: credit lines, two link lines that open in the
// user's browser or mail program, the book's About text and icon. It takes
// the desktop's palette, a dark one too; the links its link colour. The
// links are reached with Tab (underlined while they have the focus) and
// opened with Enter or Space, and a screen reader knows them as links.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "app/ClickableLabel.h"

namespace quire {

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit AboutWindow(QWidget* parent = nullptr);

  // The window's widgets, children of this.
  QLabel* Credits() const { return credits_label_; }  // the credit lines
  QLabel* Icon() const { return icon_label_; }        // 48 x 48
  ClickableLabel* FirstLink() const { return first_link_; }
  ClickableLabel* SecondLink() const { return second_link_; }
  QPlainTextEdit* AboutText() const { return about_text_; }
  QPushButton* OkButton() const { return ok_button_; }  // "OK"

  // Opens an address with the desktop's default program; failures are
  // silent. Replaceable for tests.
  std::function<void(const QString& address)> OpenAddress;

  // A link line was clicked: its text, with "mailto:" before a line that
  // holds "@", goes to OpenAddress.
  void OpenAboutLink(const ClickableLabel* label);

  // Sizes the window to its texts once they are set: the designed 312 x 240,
  // or larger when a text or the font needs more room.
  void FitToTexts();
  static constexpr QSize kDesignSize{312, 240};

  // The built-in icon shown until (or unless) the book gives one.
  static QPixmap BuiltInIcon();

 protected:
  // Enter and Space on a link open it; a link with the focus is underlined.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* credits_label_;
  QLabel* icon_label_;
  ClickableLabel* first_link_;
  ClickableLabel* second_link_;
  QPlainTextEdit* about_text_;
  QPushButton* ok_button_;
};

}  // namespace quire
