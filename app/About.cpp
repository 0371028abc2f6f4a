#include "app/About.h"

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
  setFixedSize(312, 266);

  QFont bold = font();
  bold.setBold(true);
  Label1->setGeometry(64, 8, 233, 26);
  Label1->setFont(bold);
  Label1->setTextFormat(Qt::PlainText);
  Image1->setGeometry(8, 8, 48, 48);
  Image1->setPixmap(BuiltInIcon());
  for (TLinkLabel* link : {Label3, Label2}) {
    link->setFont(bold);
    link->setTextFormat(Qt::PlainText);
    link->setStyleSheet(QStringLiteral("color: blue;"));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &TLinkLabel::clicked, this, [this, link] { Label3Click(link); });
  }
  Label3->setGeometry(69, 39, 169, 13);
  Label2->setGeometry(69, 59, 169, 13);
  Memo1->setGeometry(6, 87, 299, 98);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setBackgroundRole(QPalette::Button);
  Button1->setGeometry(232, 192, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  OpenAddress = [](const QString& address) {
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
  };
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
