#include "app/ToolbarPanel.h"

#include <QResizeEvent>

#include "app/DesignFont.h"

namespace quire {

ToolbarPanel::ToolbarPanel(QWidget* parent)
    : QFrame(parent),
      header_frame_(new QFrame(this)),
      header_picture_(new ClickableLabel(header_frame_)),
      overflow_button_(new QToolButton(this)),
      overflow_menu_(new QMenu(overflow_button_)) {
  header_frame_->setObjectName(QStringLiteral("headerFrame"));
  header_picture_->setObjectName(QStringLiteral("headerPicture"));
  overflow_button_->setObjectName(QStringLiteral("overflowButton"));
  overflow_menu_->setObjectName(QStringLiteral("overflowMenu"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setFixedHeight(kToolbarHeight);
  header_frame_->setFrameStyle(QFrame::NoFrame);
  header_picture_->setAlignment(Qt::AlignCenter);
  header_picture_->hide();
  overflow_button_->setText(QStringLiteral("\u00bb"));
  // Larger than the captions, so that it reads as a button of its own.
  QFont larger = overflow_button_->font();
  larger.setPixelSize(DesignPixels(18));
  overflow_button_->setFont(larger);
  overflow_button_->setToolTip(tr("More commands"));
  overflow_button_->setAccessibleName(tr("More commands"));
  header_picture_->setAccessibleName(tr("Header picture"));
  overflow_button_->setAutoRaise(true);
  // Its owner pops the menu up where the other buttons' menus open (a menu
  // set on the button would draw an arrow in the caption's room).
}

void ToolbarPanel::SetButtons(std::vector<QToolButton*> buttons,
                              std::vector<ToolbarButtonPlace> places) {
  buttons_ = std::move(buttons);
  places_ = std::move(places);
  overflow_button_->raise();
  Arrange();
}

void ToolbarPanel::SetHeaderPicture(const QPixmap& picture) {
  if (picture.isNull()) {
    picture_ = QPixmap();
  } else {
    // At most 120 wide and the toolbar's height: the middle of a larger
    // picture, as a centred picture in a smaller frame shows it.
    const QSize shown = picture.size().boundedTo(QSize(120, kToolbarHeight));
    picture_ = picture.copy(QRect(
        QPoint((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2),
        shown));
  }
  Arrange();
}

std::vector<QToolButton*> ToolbarPanel::OverflowButtons() const {
  std::vector<QToolButton*> left_out;
  for (std::size_t i = 0; i < buttons_.size() && i < fit_.shown.size(); ++i) {
    if (places_[i].visible && !fit_.shown[i]) left_out.push_back(buttons_[i]);
  }
  return left_out;
}

void ToolbarPanel::Arrange() {
  const QRect inside = contentsRect();
  const int room = inside.right() + 1;
  // The menu button always has its place after the buttons: its menu holds
  // the reader's own commands too. It is fitted as one more place, the
  // last; when some button does not fit, FitToolbar puts it after those
  // that do. Where every button fits beside it but the header picture
  // does not, the picture goes rather than a button.
  std::vector<ToolbarButtonPlace> places = places_;
  ToolbarButtonPlace menu_place;
  menu_place.visible = true;
  menu_place.width = kOverflowButtonWidth;
  places.push_back(menu_place);
  int buttons_width = 0;
  for (const ToolbarButtonPlace& place : places_) {
    if (place.visible) buttons_width += place.width;
  }
  fit_ = FitToolbar(places, room, picture_.width(), picture_.height());
  if (fit_.overflow && buttons_width + kOverflowButtonWidth <= room) {
    fit_ = FitToolbar(places, room, 0, 0);
  }
  fit_.shown.pop_back();
  if (!fit_.overflow) fit_.overflow_left = buttons_width;
  for (std::size_t i = 0; i < buttons_.size() && i < places_.size(); ++i) {
    buttons_[i]->setVisible(fit_.shown[i]);
  }
  overflow_button_->setGeometry(fit_.overflow_left, 0, kOverflowButtonWidth, kToolbarHeight);
  overflow_button_->show();

  const QSize picture(fit_.picture_width, fit_.picture_height);
  if (picture.isEmpty()) {
    header_picture_->hide();
  } else if (picture == picture_.size()) {
    header_picture_->setPixmap(picture_);
  } else {
    const qreal ratio = devicePixelRatioF();
    QPixmap smaller =
        picture_.scaled(picture * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    smaller.setDevicePixelRatio(ratio);
    header_picture_->setPixmap(smaller);
  }
  header_picture_->resize(picture);
  header_picture_->setVisible(!picture.isEmpty());
  header_frame_->setGeometry(inside.right() + 1 - picture.width(), inside.top(), picture.width(),
                             inside.height());
  header_picture_->move(0, (inside.height() - picture.height()) / 2);
}

void ToolbarPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

}  // namespace quire
