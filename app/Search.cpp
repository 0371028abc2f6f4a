#include "app/Search.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWebEngineView>

#include "container/FileTableEntry.h"
#include "reader/ReaderCore.h"
#include "search/SearchRun.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

constexpr int kItemHeight = 13;

// Every row of the result list is 13 pixels high, as designed.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight);
  }
};

QPushButton* MakeButton(const QString& caption, const QRect& place, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(place);
  return button;
}

QString ProgressText(const SearchProgress& progress) {
  return QStringLiteral("Searching: %1 of %2 files")
      .arg(progress.FilesSearched)
      .arg(progress.FilesEligible);
}

QString EndText(const SearchOutcome& outcome) {
  const QString found = outcome.Entries.size() == 1
                            ? QStringLiteral("1 page found")
                            : QStringLiteral("%1 pages found").arg(outcome.Entries.size());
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

// Lists hits as they are found and keeps the interface alive between files.
class WindowListener : public SearchListener {
 public:
  WindowListener(TForm6* window, const TForm6::Host& host) : window_(window), host_(host) {}

  void EntryFound(const SearchEntry& entry) override {
    if (!window_) return;
    auto* item = new QListWidgetItem(QString::fromStdString(Windows1252ToUtf8(entry.DisplayText)));
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(entry.Position));
    window_->ListBox1->addItem(item);
  }

  SearchStep FileSearched(const SearchProgress& progress) override {
    if (host_.ShowProgress) host_.ShowProgress(ProgressText(progress));
    QCoreApplication::processEvents();
    // The window (and with it the main window's book) may be on its way out.
    if (!window_ || window_->StopRequested) return SearchStep::kStop;
    if (host_.ShuttingDown && host_.ShuttingDown()) return SearchStep::kStop;
    return SearchStep::kContinue;
  }

 private:
  QPointer<TForm6> window_;
  const TForm6::Host& host_;
};

}  // namespace

TForm6::TForm6(Host host, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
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
  setFixedSize(347, 213);
  move(455, 393);

  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(8, 8, 249, 21);
  Button1 = MakeButton(QStringLiteral("Search"), QRect(269, 8, 75, 25), this);
  ListBox1 = new QListWidget(this);
  ListBox1->setGeometry(8, 40, 337, 137);
  ListBox1->setSortingEnabled(false);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setItemDelegate(new FixedHeightDelegate(ListBox1));
  Button4 = MakeButton(QStringLiteral("Stop"), QRect(50, 185, 75, 25), this);
  Button2 = MakeButton(QStringLiteral("Go"), QRect(136, 185, 75, 25), this);
  Button3 = MakeButton(QStringLiteral("Close"), QRect(222, 185, 75, 25), this);
  Button2->setDefault(true);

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
    if (host_.ShowProgress) {
      host_.ShowProgress(QStringLiteral(
          "Search: the phrase holds characters this book cannot contain; nothing found"));
    }
    return;
  }

  running_ = true;
  Button1->setEnabled(false);
  Edit1->setEnabled(false);
  const QPointer<TForm6> self(this);
  WindowListener listener(this, host_);
  const SearchOutcome outcome = SearchBook(*core, *phrase, listener);
  if (!self) return;
  running_ = false;
  Button1->setEnabled(true);
  Edit1->setEnabled(true);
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
