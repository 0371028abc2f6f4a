/*
 * Shows a frameless, always-on-top splash holding one picture at its own size, and closes it when
 * its repeating timer first fires or, when clicking is allowed, on a left click. Showing the
 * window starts the timer, so the interval must be set before the window is shown.
 */
#include "app/SplashWindow.h"

#include <QMouseEvent>

namespace quire {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_label_(new QLabel(this)),
      close_timer_(new QTimer(this)) {
  picture_label_->setObjectName(QStringLiteral("pictureLabel"));
  close_timer_->setObjectName(QStringLiteral("closeTimer"));
  picture_label_->move(0, 0);
  // Clicks on the picture reach the window's handler.
  picture_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  close_timer_->setSingleShot(false);
  connect(close_timer_, &QTimer::timeout, this, &SplashWindow::CloseTimerElapsed);
}

void SplashWindow::SetPicture(const QPixmap& picture) {
  picture_label_->setPixmap(picture);
  picture_label_->resize(picture.size());
  // A null picture has size 0 by 0; the window is kept at least 1 by 1.
  setFixedSize(picture.size().expandedTo(QSize(1, 1)));
}

void SplashWindow::StartShowing() {
  // An interval of 0 never fires: such a splash stays until it is clicked.
  if (close_timer_->interval() > 0) close_timer_->start();
}

void SplashWindow::CloseTimerElapsed() {
  // The timer repeats, so it is stopped before closing; otherwise it would keep firing while the
  // window stays hidden.
  close_timer_->stop();
  close();
}

void SplashWindow::PictureClicked() {
  if (close_on_click_ || close_timer_->interval() == 0) {
    close_timer_->stop();
    close();
  }
}

void SplashWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  StartShowing();
}

void SplashWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PictureClicked();
  QWidget::mousePressEvent(event);
}

}  // namespace quire
