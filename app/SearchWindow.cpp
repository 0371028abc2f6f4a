#include "app/SearchWindow.h"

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
#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "app/DesignFont.h"
#include "app/PlainText.h"
#include "container/FileTableEntry.h"
#include "reader/ReaderCore.h"
#include "search/SearchRun.h"
#include "support/TextFields.h"

namespace quire {
namespace {

constexpr int kItemHeight = 13;
// The size the window opens with, at least: the list as wide as
// kTypicalTitleLetters letters of its font (nine titles in ten of the Python
// documentation's pages are shorter), the window no narrower than this.
constexpr QSize kOpeningSize(480, 300);
constexpr int kTypicalTitleLetters = 90;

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
  WindowListener(SearchWindow* window, const SearchWindow::Host& host)
      : window_(window),
        host_(host),
        last_look_(Now()),
        metrics_(window->ResultList()->font()),
        exact_metrics_(window->ResultList()->font()),
        text_margins_(2 * (window->ResultList()->style()->pixelMetric(
                               QStyle::PM_FocusFrameHMargin, nullptr, window->ResultList()) +
                           1) +
                      4) {}

  void EntryFound(const SearchEntry& entry) override {
    ++found_;
    if (!window_) return;
    const QString shown = QString::fromStdString(entry.Shown);
    auto* item = new QListWidgetItem(shown);
    // A tooltip guesses markup from its text; a page title is shown as it is.
    item->setToolTip(PlainToolTip(shown));
    // Measured once here: the list would otherwise lay every row out again
    // at each look at the interface. As wide as the title, so that a long
    // one widens the list (a horizontal scroll bar) instead of being cut.
    item->setSizeHint(QSize(TextWidth(shown) + text_margins_, item_height_));
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(entry.Position));
    window_->ResultList()->addItem(item);
  }

  SearchStep FileSearched(const SearchProgress& progress) override {
    const std::int64_t now = Now();
    if (now - last_look_ < SearchWindow::kPumpIntervalMs) return SearchStep::kContinue;
    // Stop, Close and the program's end can only come through the events.
    const QString text = ProgressText(progress, found_);
    if (window_) window_->ProgressLabel()->setText(text);
    if (host_.ShowProgress) host_.ShowProgress(text);
    QCoreApplication::processEvents();
    last_look_ = Now();
    // The window (and with it the main window's book) may be on its way out.
    if (!window_ || window_->StopRequested()) return SearchStep::kStop;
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

  QPointer<SearchWindow> window_;
  const SearchWindow::Host& host_;
  std::int64_t last_look_;
  std::size_t found_ = 0;
  QFontMetrics metrics_;
  QFontMetricsF exact_metrics_;
  std::unordered_map<char16_t, qreal> advances_;
  int text_margins_;
  // As designed, in proportion to the font.
  int item_height_ = DesignPixels(kItemHeight);
};

}  // namespace

SearchWindow::SearchWindow(Host host, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      host_(std::move(host)) {
  setWindowTitle(QStringLiteral("Search"));
  setModal(false);
  setFont(DesignFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  phrase_edit_ = new QLineEdit(this);
  search_button_ = new QPushButton(QStringLiteral("Search"), this);
  result_list_ = new QListWidget(this);
  result_list_->setSortingEnabled(false);
  // Every row is 13 pixels high, as designed, and as wide as its text (the
  // run gives each its size).
  result_list_->setTextElideMode(Qt::ElideNone);
  result_list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows laid out in batches between rounds of events, not one by one as
  // they are listed.
  result_list_->setLayoutMode(QListView::Batched);
  progress_label_ = new QLabel(this);
  progress_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stop_button_ = new QPushButton(QStringLiteral("Stop"), this);
  go_button_ = new QPushButton(QStringLiteral("Go"), this);
  close_button_ = new QPushButton(QStringLiteral("Close"), this);
  for (QPushButton* button : {search_button_, stop_button_, go_button_, close_button_})
    button->setMinimumWidth(75);
  phrase_edit_->setObjectName(QStringLiteral("phraseEdit"));
  search_button_->setObjectName(QStringLiteral("searchButton"));
  result_list_->setObjectName(QStringLiteral("resultList"));
  progress_label_->setObjectName(QStringLiteral("progressLabel"));
  stop_button_->setObjectName(QStringLiteral("stopButton"));
  go_button_->setObjectName(QStringLiteral("goButton"));
  close_button_->setObjectName(QStringLiteral("closeButton"));
  go_button_->setDefault(true);
  phrase_edit_->setAccessibleName(QStringLiteral("Search for"));
  result_list_->setAccessibleName(QStringLiteral("Pages found"));
  progress_label_->setAccessibleName(QStringLiteral("Search progress"));

  // The designed arrangement, grown with the window: the phrase and the
  // list take the room, the buttons keep their size.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(phrase_edit_, 0, 0);
  layout->addWidget(search_button_, 0, 1);
  layout->addWidget(result_list_, 1, 0, 1, 2);
  layout->addWidget(progress_label_, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stop_button_);
  buttons->addWidget(go_button_);
  buttons->addWidget(close_button_);
  buttons->addStretch();
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(0, 1);
  // The list's room beside the text: the margins, its frame, a scroll bar.
  const int around_list = 2 * 8 + 4 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  resize(std::max(kOpeningSize.width(),
                  fontMetrics().averageCharWidth() * kTypicalTitleLetters + around_list),
         kOpeningSize.height());
  move(455, 393);

  setTabOrder(phrase_edit_, search_button_);
  setTabOrder(search_button_, result_list_);
  setTabOrder(result_list_, stop_button_);
  setTabOrder(stop_button_, go_button_);
  setTabOrder(go_button_, close_button_);

  connect(search_button_, &QPushButton::clicked, this, [this] { StartSearch(); });
  connect(stop_button_, &QPushButton::clicked, this, [this] { StopSearch(); });
  connect(go_button_, &QPushButton::clicked, this, [this] { GoToSelectedPage(); });
  connect(close_button_, &QPushButton::clicked, this, [this] { CloseWindow(); });
  connect(result_list_, &QListWidget::itemDoubleClicked, this, [this] { ResultActivated(); });
  phrase_edit_->installEventFilter(this);
  result_list_->installEventFilter(this);
}

SearchWindow::~SearchWindow() = default;

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == phrase_edit_) PhraseFieldFocused();
    if (watched == result_list_) ResultListFocused();
  }
  return QDialog::eventFilter(watched, event);
}

void SearchWindow::changeEvent(QEvent* event) {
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

bool SearchWindow::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
    event->accept();
    return true;
  }
  return QDialog::event(event);
}

void SearchWindow::PhraseFieldFocused() {
  go_button_->setDefault(false);
  search_button_->setDefault(true);
}

void SearchWindow::ResultListFocused() {
  search_button_->setDefault(false);
  go_button_->setDefault(true);
}

void SearchWindow::StartSearch() {
  if (running_) return;
  ReaderCore* core = host_.Core ? host_.Core() : nullptr;
  if (core == nullptr) return;

  result_list_->clear();
  stop_requested_ = false;
  // The phrase is compared in the book's code page. One with a character
  // that code page lacks occurs in no page: list nothing and say why.
  const std::optional<std::string> phrase =
      SearchPhraseFromUtf8(phrase_edit_->text().toStdString());
  if (!phrase) {
    const QString why = QStringLiteral(
        "Search: the phrase holds characters this book cannot contain; nothing found");
    progress_label_->setText(why);
    if (host_.ShowProgress) host_.ShowProgress(why);
    return;
  }

  running_ = true;
  // The field keeps the focus (read-only, not disabled, which would hand
  // it on to the list): the next phrase is typed there.
  QWidget* focus = focusWidget();
  const bool focus_in_field = focus == phrase_edit_ || focus == search_button_;
  if (focus == search_button_) phrase_edit_->setFocus(Qt::OtherFocusReason);
  search_button_->setEnabled(false);
  phrase_edit_->setReadOnly(true);
  progress_label_->setText(QStringLiteral("Searching..."));
  const QPointer<SearchWindow> self(this);
  WindowListener listener(this, host_);
  const SearchOutcome outcome = SearchBook(*core, *phrase, listener);
  if (!self) return;
  running_ = false;
  search_button_->setEnabled(true);
  phrase_edit_->setReadOnly(false);
  if (focus_in_field) {
    phrase_edit_->setFocus(Qt::OtherFocusReason);
    phrase_edit_->selectAll();
  }
  progress_label_->setText(EndText(outcome));
  if (host_.ShowProgress) host_.ShowProgress(EndText(outcome));
  if (outcome.End == SearchEnd::kFailed && host_.ShowHandlerError) {
    host_.ShowHandlerError(outcome.Error.message());
  }
}

void SearchWindow::GoToSelectedPage() {
  QListWidgetItem* selected = result_list_->currentItem();
  if (selected == nullptr || !selected->isSelected()) return;
  ReaderCore* core = host_.Core ? host_.Core() : nullptr;
  if (core == nullptr) return;
  const auto position = selected->data(Qt::UserRole).toULongLong();
  const std::vector<std::string>& file_table = core->FileTable();
  if (position >= file_table.size()) return;
  const std::string url = "eapp://" + std::string(FileTableName(file_table[position]));
  if (!phrase_edit_->text().isEmpty()) HighlightAfterLoad(url, phrase_edit_->text());
  if (host_.NavigateTo) host_.NavigateTo(url);
}

void SearchWindow::HighlightAfterLoad(const std::string& url, const QString& phrase) {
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
