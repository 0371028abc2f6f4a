// TForm5: the About window: credit lines, two link lines that open in the
// user's browser or mail program, the book's About text and icon. It takes
// the desktop's palette, a dark one too; the links its link colour.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

namespace quire {

// A label that reports clicks.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);

  QLabel* Label1;         // credit lines
  QLabel* Image1;         // the icon, 48 x 48
  TLinkLabel* Label3;     // first link line
  TLinkLabel* Label2;     // second link line
  QPlainTextEdit* Memo1;  // the About text
  QPushButton* Button1;   // "OK"

  // Opens an address with the desktop's default program; failures are
  // silent. Replaceable for tests.
  std::function<void(const QString& address)> OpenAddress;

  // A link line was clicked: its text, with "mailto:" before a line that
  // holds "@", goes to OpenAddress.
  void Label3Click(const TLinkLabel* label);

  // Sizes the window to its texts once they are set: the designed 312 x 240,
  // or larger when a text or the font needs more room.
  void FitToTexts();
  static constexpr QSize kDesignSize{312, 240};

  // The built-in icon shown until (or unless) the book gives one.
  static QPixmap BuiltInIcon();
};

}  // namespace quire
