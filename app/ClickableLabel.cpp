/*
 * Emits clicked on a left-button press, then lets QLabel handle the press.
 */
#include "app/ClickableLabel.h"

#include <QMouseEvent>

namespace quire {

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

}  // namespace quire
