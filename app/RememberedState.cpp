#include "app/RememberedState.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/ReaderLayout.h"
#include "app/ReaderWindow.h"
#include "app/WindowPlacement.h"
#include "browser/BookView.h"
#include "navigation/BookUrls.h"

namespace quire {
namespace {

// The reader's URL of the page the window shows; empty for anything but a
// book page (a movie's file, a web address).
std::string ShownBookPage(const ReaderWindow& window) {
  const std::string url = EngineUrlToBookUrl(window.View()->url().toString().toStdString());
  return url.starts_with("eapp://") ? url : std::string();
}

}  // namespace

int TextSizeLevelForZoom(double zoom) {
  int best = 2;
  for (int level = 0; level <= 4; ++level) {
    if (std::abs(ZoomFactorForLevel(level) - zoom) < std::abs(ZoomFactorForLevel(best) - zoom)) {
      best = level;
    }
  }
  return best;
}

ContinueBar::ContinueBar(ReaderWindow& window, std::string page_url, const QString& page_title)
    : QFrame(window.centralWidget()),
      window_(window),
      page_url_(std::move(page_url)),
      label_(new QLabel(this)) {
  setObjectName(QStringLiteral("continueBar"));
  setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  label_->setText(tr("Continue reading: %1").arg(page_title));
  label_->setTextFormat(Qt::PlainText);
  auto* go = new QPushButton(tr("Continue"), this);
  auto* close = new QToolButton(this);
  close->setText(QStringLiteral("\u00D7"));
  close->setToolTip(tr("Dismiss"));
  close->setAutoRaise(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 4, 2);
  layout->addWidget(label_, 1);
  layout->addWidget(go);
  layout->addWidget(close);
  connect(go, &QPushButton::clicked, this, &ContinueBar::Continue);
  connect(close, &QToolButton::clicked, this, &ContinueBar::Dismiss);
  // Children of the bar: they work anywhere in the window while it shows.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, &ContinueBar::Continue);
  }
  // Escape is the window's key (it also closes the find bar and stops
  // loading); the bar takes it first while it shows.
  window_.AddEscapeHandler([bar = QPointer<ContinueBar>(this)] {
    if (bar == nullptr || bar->isHidden()) return false;
    bar->Dismiss();
    return true;
  });
  // Any navigation but its own dismisses the bar.
  connect(window_.View(), &QWebEngineView::urlChanged, this, [this] {
    if (!leaving_) Dismiss();
  });
  // Right above the page, whether the book's toolbar is above or below it.
  auto* column = qobject_cast<QVBoxLayout*>(window_.centralWidget()->layout());
  column->insertWidget(column->indexOf(window_.View()), this);
  show();
}

QString ContinueBar::Text() const {
  return label_->text();
}

void ContinueBar::Continue() {
  leaving_ = true;
  window_.NavigateTo(page_url_, WindowTarget::kSameWindow);
  Dismiss();
}

void ContinueBar::Dismiss() {
  hide();
  deleteLater();
}

RememberedSession::RememberedSession(ReaderWindow& window, std::string book_path,
                                     std::string state_file)
    : window_(window), book_path_(std::move(book_path)), state_file_(std::move(state_file)) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(book_path_, ignored);
  if (!absolute.empty()) book_path_ = absolute.string();
  ReaderCore* core = window_.Core();
  if (core == nullptr || state_file_.empty()) return;
  key_ = {core->Settings().BookId, core->Container().FileBytes().size()};
  BookMemory::Loaded loaded = BookMemory::Load(state_file_);
  if (!loaded.problem.ok()) {
    std::fprintf(stderr, "quire: %s; the remembered books are not used\n",
                 loaded.problem.message().c_str());
  }
  memory_ = std::move(loaded.memory);
  const RememberedBook* book = memory_.Find(key_);
  if (book == nullptr) return;
  remembered_ = *book;
  if (book->text_size) window_.SetFontSize(*book->text_size);
  if (book->window) {
    const WindowPlacement& place = *book->window;
    QScreen* screen = QGuiApplication::screenAt(QPoint(place.x, place.y));
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect wanted(place.x, place.y, std::max(place.width, 100), std::max(place.height, 100));
    window_.setGeometry(screen != nullptr ? KeepOnScreen(window_, wanted, *screen) : wanted);
    window_.setWindowState(place.maximized ? window_.windowState() | Qt::WindowMaximized
                                           : window_.windowState() & ~Qt::WindowMaximized);
  }
  if (book->last_page.empty()) return;
  // Once the book's own start page is shown: now, when it is already.
  if (!window_.View()->Busy() && !ShownBookPage(window_).empty()) {
    OfferToContinue();
  } else {
    waiting_ =
        QObject::connect(window_.View(), &BookView::DocumentComplete, window_.View(), [this](bool) {
          QObject::disconnect(waiting_);
          OfferToContinue();
        });
  }
}

RememberedSession::~RememberedSession() {
  QObject::disconnect(waiting_);
}

void RememberedSession::OfferToContinue() {
  if (!remembered_ || remembered_->last_page == ShownBookPage(window_)) return;
  const QString title = remembered_->last_page_title.empty()
                            ? QString::fromStdString(remembered_->last_page)
                            : QString::fromStdString(remembered_->last_page_title);
  bar_ = new ContinueBar(window_, remembered_->last_page, title);
}

void RememberedSession::Save() {
  if (window_.Core() == nullptr || state_file_.empty()) return;
  RememberedBook book;
  book.key = key_;
  book.path = book_path_;
  book.title = window_.windowTitle().toStdString();
  book.last_page = ShownBookPage(window_);
  if (!book.last_page.empty()) {
    book.last_page_title = window_.View()->title().toStdString();
  } else if (remembered_) {
    book.last_page = remembered_->last_page;
    book.last_page_title = remembered_->last_page_title;
  }
  book.text_size = TextSizeLevelForZoom(window_.View()->zoomFactor());
  const QRect place = window_.isMaximized() ? window_.normalGeometry() : window_.geometry();
  book.window =
      WindowPlacement{place.x(), place.y(), place.width(), place.height(), window_.isMaximized()};
  memory_.Remember(std::move(book));
  const Status saved = memory_.Save(state_file_);
  if (!saved.ok()) {
    std::fprintf(stderr, "quire: %s; this book's place is not remembered\n",
                 saved.message().c_str());
  }
}

}  // namespace quire
