#include "app/Splash.h"

#include <QMouseEvent>

namespace quire {

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Image1(new QLabel(this)),
      Timer1(new QTimer(this)) {
  Image1->move(0, 0);
  // Clicks on the picture reach the window's handler.
  Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Timer1->setSingleShot(false);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::SetPicture(const QPixmap& picture) {
  Image1->setPixmap(picture);
  Image1->resize(picture.size());
  setFixedSize(picture.size().expandedTo(QSize(1, 1)));
}

void TForm1::FormShow() {
  // An interval of 0 never fires: such a splash stays until it is clicked.
  if (Timer1->interval() > 0) Timer1->start();
}

void TForm1::Timer1Timer() {
  Timer1->stop();
  close();
}

void TForm1::Image1Click() {
  if (CloseOnClick || Timer1->interval() == 0) {
    Timer1->stop();
    close();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TForm1::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Image1Click();
  QWidget::mousePressEvent(event);
}

}  // namespace quire
