/*
 * Builds the modal About dialog. The constructor creates the six child widgets, styles the two
 * link labels and wires their clicks, and this dialog's event filter, to OpenAboutLink; it then
 * nests the layouts and fixes the window's size. OpenAboutLink turns a link line's text into an
 * address through AboutLinkAddress and hands it to the replaceable OpenAddress callback, whose
 * default opens it with the desktop. The event filter lets the links be opened from the keyboard
 * and underlines the focused one. The size is fixed once, so texts set later need another call to
 * FitToTexts.
 */
#include "app/AboutWindow.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "app/Accessibility.h"
#include "app/ReaderLayout.h"

namespace quire {

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool),
      credits_label_(new QLabel(this)),
      icon_label_(new QLabel(this)),
      first_link_(new ClickableLabel(this)),
      second_link_(new ClickableLabel(this)),
      about_text_(new QPlainTextEdit(this)),
      ok_button_(new QPushButton(QStringLiteral("OK"), this)) {
  // Object names let each child be found with findChild by a fixed name, without reaching into the
  // members.
  credits_label_->setObjectName(QStringLiteral("creditsLabel"));
  icon_label_->setObjectName(QStringLiteral("iconLabel"));
  first_link_->setObjectName(QStringLiteral("firstLink"));
  second_link_->setObjectName(QStringLiteral("secondLink"));
  about_text_->setObjectName(QStringLiteral("aboutText"));
  ok_button_->setObjectName(QStringLiteral("okButton"));
  setWindowTitle(QStringLiteral("About"));
  setModal(true);

  // The designed arrangement, in layouts so that no text is ever cut: the
  // icon at the top left, the credit lines beside it with the two link lines
  // under them, the About text, and OK at the bottom right. The window grows
  // with its texts and fonts.
  QFont bold = font();
  bold.setBold(true);
  credits_label_->setFont(bold);
  credits_label_->setTextFormat(Qt::PlainText);
  icon_label_->setFixedSize(48, 48);
  icon_label_->setPixmap(BuiltInIcon());
  // Both links share one setup; the lambda captures the label pointer, so one slot serves either
  // line.
  for (ClickableLabel* link : {first_link_, second_link_}) {
    link->setFont(bold);
    link->setTextFormat(Qt::PlainText);
    // Drawn in the palette's link colour, which follows a dark desktop theme.
    link->setForegroundRole(QPalette::Link);
    link->setCursor(Qt::PointingHandCursor);
    // StrongFocus puts the links in the Tab chain, which a QLabel is otherwise left out of.
    link->setFocusPolicy(Qt::StrongFocus);
    // This dialog sees each link's events first, in eventFilter, for Enter, Space and focus
    // changes.
    link->installEventFilter(this);
    // Set here, before the first show, because the accessible interface is chosen from this
    // property when it is made.
    MarkAsLink(link, true);
    connect(link, &ClickableLabel::clicked, this, [this, link] { OpenAboutLink(link); });
  }
  // The text area and the pixmap carry no label text that could serve as a name, so they are given
  // one.
  about_text_->setAccessibleName(QStringLiteral("About this book"));
  icon_label_->setAccessibleName(QStringLiteral("Icon"));
  about_text_->setReadOnly(true);
  about_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  about_text_->setBackgroundRole(QPalette::Button);
  ok_button_->setDefault(true);
  ok_button_->setMinimumWidth(75);
  connect(ok_button_, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(credits_label_);
  auto* links = new QVBoxLayout;
  // The 5 px left margin indents the link lines under the credit lines.
  links->setContentsMargins(5, 0, 0, 0);
  links->setSpacing(6);
  links->addWidget(first_link_);
  links->addWidget(second_link_);
  texts->addLayout(links);
  // The closing stretch keeps the credit and link lines packed at the top when the row is taller
  // than they need.
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  // Factor 0 and AlignTop keep the icon at 48 x 48 in the top-left corner; factor 1 gives the
  // texts all of the remaining width.
  top->addWidget(icon_label_, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(ok_button_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 8, 6, 8);
  layout->setSpacing(8);
  layout->addLayout(top);
  // Factor 1: the About text takes any height the window has beyond the other rows.
  layout->addWidget(about_text_, 1);
  layout->addLayout(bottom);
  // Called only after the layouts exist, because FitToTexts asks the layout for its minimum size.
  FitToTexts();

  // fromUserInput turns a bare host name into an http URL and keeps "mailto:" addresses; openUrl's
  // result is ignored.
  OpenAddress = [](const QString& address) {
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
  };
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* link = qobject_cast<ClickableLabel*>(watched);
  // Only the two link labels are handled; other objects, and events not consumed below, go on to
  // QDialog's filter.
  if (link != nullptr && (link == first_link_ || link == second_link_)) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        OpenAboutLink(link);
        // Consumed, so that Enter does not propagate on to the dialog, whose default OK button
        // would accept it.
        return true;
      }
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // The underline is set on FocusIn and cleared on FocusOut, on a copy of the label's current
      // font, so the bold set in the constructor stays.
      QFont underlined = link->font();
      underlined.setUnderline(event->type() == QEvent::FocusIn);
      link->setFont(underlined);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AboutWindow::FitToTexts() {
  // activate() makes the layout compute its sizes now, before the window is shown, so that
  // totalMinimumSize is current.
  layout()->activate();
  // Example: texts needing 280 x 300 give 312 x 300. Because the size is fixed, the window cannot
  // be resized by hand.
  setFixedSize(layout()->totalMinimumSize().expandedTo(kDesignSize));
}

void AboutWindow::OpenAboutLink(const ClickableLabel* label) {
  const QString address = QString::fromStdString(AboutLinkAddress(label->text().toStdString()));
  // With OpenAddress empty, a click does nothing.
  if (OpenAddress) OpenAddress(address);
}

QPixmap AboutWindow::BuiltInIcon() {
  // An open book, drawn: two pages and a spine.
  QPixmap icon(48, 48);
  // The transparent fill lets the dialog's background show around the pages.
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 60, 110), 2));
  painter.setBrush(QColor(245, 245, 235));
  // The two 19 x 28 pages meet at x = 24, so their shared edge, drawn with the 2 px pen, forms the
  // spine.
  painter.drawRect(QRectF(5, 10, 19, 28));
  painter.drawRect(QRectF(24, 10, 19, 28));
  painter.setPen(QPen(QColor(120, 130, 150), 1));
  // Five lines per page, at y = 16, 20, 24, 28 and 32, each inset 4 px from its page's sides:
  // 9..20 inside 5..24, and 28..39 inside 24..43.
  for (int y = 16; y <= 32; y += 4) {
    painter.drawLine(9, y, 20, y);
    painter.drawLine(28, y, 39, y);
  }
  return icon;
}

}  // namespace quire
