// ClickableLabel: a label that reports left-button clicks, for the header
// picture and the About window's link lines.
#pragma once

#include <QLabel>

namespace quire {

class ClickableLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace quire
