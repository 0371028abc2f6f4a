// TForm1: the splash window. Start-up gives it the book's picture, its
// time-out and its click rule, then shows it; it hides itself when the
// timer fires or, by the rules below, when it is clicked.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace quire {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  QLabel* Image1;  // the picture, at the top-left corner; child of this
  QTimer* Timer1;  // disabled until shown; child of this
  // A click closes the window (else only a splash without time-out can be
  // clicked away).
  bool CloseOnClick = false;

  // Takes the picture and sizes the window to it exactly.
  void SetPicture(const QPixmap& picture);

  // Shown: starts the timer.
  void FormShow();
  // The timer fired: the window closes.
  void Timer1Timer();
  // A click on the picture or the window.
  void Image1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace quire
