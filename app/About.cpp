#include "app/About.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "app/ReaderLayout.h"

namespace quire {

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

TForm5::TForm5(QWidget* parent)
    : QDialog(parent, Qt::Tool),
      Label1(new QLabel(this)),
      Image1(new QLabel(this)),
      Label3(new TLinkLabel(this)),
      Label2(new TLinkLabel(this)),
      Memo1(new QPlainTextEdit(this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral("About"));
  setModal(true);

  // The designed arrangement, in layouts so that no text is ever cut: the
  // icon at the top left, the credit lines beside it with the two link lines
  // under them, the About text, and OK at the bottom right. The window grows
  // with its texts and fonts.
  QFont bold = font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->setTextFormat(Qt::PlainText);
  Image1->setFixedSize(48, 48);
  Image1->setPixmap(BuiltInIcon());
  for (TLinkLabel* link : {Label3, Label2}) {
    link->setFont(bold);
    link->setTextFormat(Qt::PlainText);
    // Drawn in the palette's link colour, which follows a dark desktop theme.
    link->setForegroundRole(QPalette::Link);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &TLinkLabel::clicked, this, [this, link] { Label3Click(link); });
  }
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setBackgroundRole(QPalette::Button);
  Button1->setDefault(true);
  Button1->setMinimumWidth(75);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(Label1);
  auto* links = new QVBoxLayout;
  links->setContentsMargins(5, 0, 0, 0);
  links->setSpacing(6);
  links->addWidget(Label3);
  links->addWidget(Label2);
  texts->addLayout(links);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 8, 6, 8);
  layout->setSpacing(8);
  layout->addLayout(top);
  layout->addWidget(Memo1, 1);
  layout->addLayout(bottom);
  FitToTexts();

  OpenAddress = [](const QString& address) {
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
  };
}

void TForm5::FitToTexts() {
  layout()->activate();
  setFixedSize(layout()->totalMinimumSize().expandedTo(kDesignSize));
}

void TForm5::Label3Click(const TLinkLabel* label) {
  const QString address = QString::fromStdString(AboutLinkAddress(label->text().toStdString()));
  if (OpenAddress) OpenAddress(address);
}

QPixmap TForm5::BuiltInIcon() {
  // An open book, drawn: two pages and a spine.
  QPixmap icon(48, 48);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 60, 110), 2));
  painter.setBrush(QColor(245, 245, 235));
  painter.drawRect(QRectF(5, 10, 19, 28));
  painter.drawRect(QRectF(24, 10, 19, 28));
  painter.setPen(QPen(QColor(120, 130, 150), 1));
  for (int y = 16; y <= 32; y += 4) {
    painter.drawLine(9, y, 20, y);
    painter.drawLine(28, y, 39, y);
  }
  return icon;
}

}  // namespace quire
