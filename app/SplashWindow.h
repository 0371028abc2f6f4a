// SplashWindow: the splash window. Start-up gives it the book's picture, its
// time-out and its click rule, then shows it; it hides itself when the
// timer fires or, by the rules below, when it is clicked.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace quire {

class SplashWindow : public QWidget {
  Q_OBJECT
 public:
  explicit SplashWindow(QWidget* parent = nullptr);

  // The picture, at the top-left corner; child of this.
  QLabel* Picture() const { return picture_label_; }
  // Disabled until shown; child of this.
  QTimer* CloseTimer() const { return close_timer_; }
  // A click closes the window (else only a splash without time-out can be
  // clicked away).
  void SetCloseOnClick(bool close) { close_on_click_ = close; }

  // Takes the picture and sizes the window to it exactly.
  void SetPicture(const QPixmap& picture);

  // Shown: starts the timer.
  void StartShowing();
  // The timer fired: the window closes.
  void CloseTimerElapsed();
  // A click on the picture or the window.
  void PictureClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* picture_label_;
  QTimer* close_timer_;
  bool close_on_click_ = false;
};

}  // namespace quire
