#include "app/Search.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "container/FileTableEntry.h"
#include "reader/ReaderCore.h"
#include "search/SearchRun.h"
#include "support/TextFields.h"

namespace quire {
namespace {

constexpr int kItemHeight = 13;
// The size the window opens with: room for a documentation page's title.
constexpr QSize kOpeningSize(480, 300);

QString Found(std::size_t count) {
  return count == 1 ? QStringLiteral("1 page found") : QStringLiteral("%1 pages found").arg(count);
}

QString ProgressText(const SearchProgress& progress, std::size_t found) {
  return QStringLiteral("Searching: %1 of %2 files, %3")
      .arg(progress.FilesSearched)
      .arg(progress.FilesEligible)
      .arg(Found(found));
}

QString EndText(const SearchOutcome& outcome) {
  const QString found = Found(outcome.Entries.size());
  switch (outcome.End) {
    case SearchEnd::kCompleted:
      return QStringLiteral("Search done: %1 in %2 files")
          .arg(found)
          .arg(outcome.Progress.FilesEligible);
    case SearchEnd::kStopped:
      return QStringLiteral("Search stopped after %1 of %2 files: %3")
          .arg(outcome.Progress.FilesSearched)
          .arg(outcome.Progress.FilesEligible)
          .arg(found);
    case SearchEnd::kFailed:
      break;
  }
  return QStringLiteral("Search failed after %1 of %2 files: %3")
      .arg(outcome.Progress.FilesSearched)
      .arg(outcome.Progress.FilesEligible)
      .arg(found);
}

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Lists hits as they are found and keeps the interface alive on a time
// budget: a redraw and a round of events after every file would cost far
// more than the search itself (ten seconds instead of a tenth of one on a
// book of a thousand pages).
class WindowListener : public SearchListener {
 public:
  WindowListener(TForm6* window, const TForm6::Host& host)
      : window_(window),
        host_(host),
        last_look_(Now()),
        metrics_(window->ListBox1->font()),
        exact_metrics_(window->ListBox1->font()),
        text_margins_(2 * (window->ListBox1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                  nullptr, window->ListBox1) +
                           1) +
                      4) {}

  void EntryFound(const SearchEntry& entry) override {
    ++found_;
    if (!window_) return;
    const QString shown = QString::fromStdString(entry.Shown);
    auto* item = new QListWidgetItem(shown);
    item->setToolTip(shown);
    // Measured once here: the list would otherwise lay every row out again
    // at each look at the interface. As wide as the title, so that a long
    // one widens the list (a horizontal scroll bar) instead of being cut.
    item->setSizeHint(QSize(TextWidth(shown) + text_margins_, kItemHeight));
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(entry.Position));
    window_->ListBox1->addItem(item);
  }

  SearchStep FileSearched(const SearchProgress& progress) override {
    const std::int64_t now = Now();
    if (now - last_look_ < TForm6::kPumpIntervalMs) return SearchStep::kContinue;
    // Stop, Close and the program's end can only come through the events.
    const QString text = ProgressText(progress, found_);
    if (window_) window_->Label1->setText(text);
    if (host_.ShowProgress) host_.ShowProgress(text);
    QCoreApplication::processEvents();
    last_look_ = Now();
    // The window (and with it the main window's book) may be on its way out.
    if (!window_ || window_->StopRequested) return SearchStep::kStop;
    if (host_.ShuttingDown && host_.ShuttingDown()) return SearchStep::kStop;
    return SearchStep::kContinue;
  }

 private:
  // The width of a row's text. Shaping each title whole costs as much as
  // the search itself on a thousand hits; for the scripts whose letters
  // stand side by side (Latin, Greek, Cyrillic, and the general
  // punctuation of titles such as dashes and quotes) the sum of the
  // letters' own advances, remembered per letter, is as wide as the shaped
  // text or a little wider (kerning there narrows far more often than it
  // widens; a pixel to spare covers the rest, and the tests hold rows to
  // the shaped width). Anything else is shaped whole.
  int TextWidth(const QString& text) {
    qreal width = 0;
    for (const QChar letter : text) {
      const char16_t code = letter.unicode();
      const bool side_by_side = (code < 0x0590 || (code >= 0x2000 && code < 0x2070)) &&
                                !letter.isSurrogate() && !letter.isMark();
      if (!side_by_side) return metrics_.horizontalAdvance(text);
      auto known = advances_.find(code);
      if (known == advances_.end()) {
        known = advances_.emplace(code, exact_metrics_.horizontalAdvance(letter)).first;
      }
      width += known->second;
    }
    return static_cast<int>(std::ceil(width)) + 1;
  }

  std::int64_t Now() const {
    return host_.Milliseconds ? host_.Milliseconds() : SteadyMilliseconds();
  }

  QPointer<TForm6> window_;
  const TForm6::Host& host_;
  std::int64_t last_look_;
  std::size_t found_ = 0;
  QFontMetrics metrics_;
  QFontMetricsF exact_metrics_;
  std::unordered_map<char16_t, qreal> advances_;
  int text_margins_;
};

}  // namespace

TForm6::TForm6(Host host, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      host_(std::move(host)) {
  setWindowTitle(QStringLiteral("Search"));
  setModal(false);
  QFont design(QStringLiteral("MS Sans Serif"));
  design.setPixelSize(11);  // 8 points at 96 dots per inch
  setFont(design);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  Edit1 = new QLineEdit(this);
  Button1 = new QPushButton(QStringLiteral("Search"), this);
  ListBox1 = new QListWidget(this);
  ListBox1->setSortingEnabled(false);
  // Every row is 13 pixels high, as designed, and as wide as its text (the
  // run gives each its size).
  ListBox1->setTextElideMode(Qt::ElideNone);
  ListBox1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  Label1 = new QLabel(this);
  Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Button4 = new QPushButton(QStringLiteral("Stop"), this);
  Button2 = new QPushButton(QStringLiteral("Go"), this);
  Button3 = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* button : {Button1, Button4, Button2, Button3}) button->setMinimumWidth(75);
  Button2->setDefault(true);

  // The designed arrangement, grown with the window: the phrase and the
  // list take the room, the buttons keep their size.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(Edit1, 0, 0);
  layout->addWidget(Button1, 0, 1);
  layout->addWidget(ListBox1, 1, 0, 1, 2);
  layout->addWidget(Label1, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button4);
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  buttons->addStretch();
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(0, 1);
  resize(kOpeningSize);
  move(455, 393);

  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, ListBox1);
  setTabOrder(ListBox1, Button4);
  setTabOrder(Button4, Button2);
  setTabOrder(Button2, Button3);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
  Edit1->installEventFilter(this);
  ListBox1->installEventFilter(this);
}

TForm6::~TForm6() = default;

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == Edit1) Edit1Enter();
    if (watched == ListBox1) ListBox1Enter();
  }
  return QDialog::eventFilter(watched, event);
}

void TForm6::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == this) return;
  QTimer::singleShot(0, modal, [box = QPointer<QWidget>(modal)] {
    if (!box || !box->isVisible()) return;
    box->raise();
    box->activateWindow();
  });
}

bool TForm6::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
    event->accept();
    return true;
  }
  return QDialog::event(event);
}

void TForm6::Edit1Enter() {
  Button2->setDefault(false);
  Button1->setDefault(true);
}

void TForm6::ListBox1Enter() {
  Button1->setDefault(false);
  Button2->setDefault(true);
}

void TForm6::Button1Click() {
  if (running_) return;
  ReaderCore* core = host_.Core ? host_.Core() : nullptr;
  if (core == nullptr) return;

  ListBox1->clear();
  StopRequested = false;
  // The phrase is compared in the book's code page. One with a character
  // that code page lacks occurs in no page: list nothing and say why.
  const std::optional<std::string> phrase = SearchPhraseFromUtf8(Edit1->text().toStdString());
  if (!phrase) {
    const QString why = QStringLiteral(
        "Search: the phrase holds characters this book cannot contain; nothing found");
    Label1->setText(why);
    if (host_.ShowProgress) host_.ShowProgress(why);
    return;
  }

  running_ = true;
  Button1->setEnabled(false);
  Edit1->setEnabled(false);
  Label1->setText(QStringLiteral("Searching..."));
  const QPointer<TForm6> self(this);
  WindowListener listener(this, host_);
  const SearchOutcome outcome = SearchBook(*core, *phrase, listener);
  if (!self) return;
  running_ = false;
  Button1->setEnabled(true);
  Edit1->setEnabled(true);
  Label1->setText(EndText(outcome));
  if (host_.ShowProgress) host_.ShowProgress(EndText(outcome));
  if (outcome.End == SearchEnd::kFailed && host_.ApplicationEvents1Exception) {
    host_.ApplicationEvents1Exception(outcome.Error.message());
  }
}

void TForm6::Button2Click() {
  QListWidgetItem* selected = ListBox1->currentItem();
  if (selected == nullptr || !selected->isSelected()) return;
  ReaderCore* core = host_.Core ? host_.Core() : nullptr;
  if (core == nullptr) return;
  const auto position = selected->data(Qt::UserRole).toULongLong();
  const std::vector<std::string>& file_table = core->FileTable();
  if (position >= file_table.size()) return;
  const std::string url = "eapp://" + std::string(FileTableName(file_table[position]));
  if (!Edit1->text().isEmpty()) HighlightAfterLoad(url, Edit1->text());
  if (host_.NavigateTo) host_.NavigateTo(url);
}

void TForm6::HighlightAfterLoad(const std::string& url, const QString& phrase) {
  QWebEngineView* browser = host_.Browser;
  if (browser == nullptr) return;
  // Only the latest opened hit gets its phrase marked. A navigation may end
  // an earlier load unsuccessfully first; the hit's page is the next one
  // that loads, and if that is some other page, nothing is marked.
  disconnect(pending_highlight_);
  const QUrl target(QString::fromStdString(url));
  pending_highlight_ =
      connect(browser, &QWebEngineView::loadFinished, this, [this, target, phrase](bool ok) {
        if (!ok || !host_.Browser) return;
        disconnect(pending_highlight_);
        if (host_.Browser->url() == target) host_.Browser->findText(phrase);
      });
}

}  // namespace quire
