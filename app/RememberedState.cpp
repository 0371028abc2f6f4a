/*
 * Remembers, for each book, where the reader was and how its window looked, and offers to go back
 * there. A RememberedSession is made for a window whose book is open: it loads the state file,
 * restores the text size and the window's placement, and once a book page shows it puts a
 * ContinueBar above the page. Save writes the shown page, its sequence position, the text size and
 * the placement back through BookMemory::Update. While it shows, the ContinueBar filters every key
 * event of the application, takes Enter and Escape when the focus is on it or on the page, and
 * removes itself on any navigation but its own.
 */
#include "app/RememberedState.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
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
  // The engine's URL is mapped back to the reader's URL first; only the eapp scheme counts, so
  // Save keeps the remembered page while a movie or web address shows.
  const std::string url = EngineUrlToBookUrl(window.View()->url().toString().toStdString());
  return url.starts_with("eapp://") ? url : std::string();
}

}  // namespace

// Picks the level whose factor is nearest `zoom`; a later level replaces the best only when
// strictly nearer, so a tie between level 2 and another level keeps 2, and a tie between two other
// levels keeps the lower one.
int TextSizeLevelForZoom(double zoom) {
  int best = 2;
  for (int level = 0; level <= 4; ++level) {
    if (std::abs(ZoomFactorForLevel(level) - zoom) < std::abs(ZoomFactorForLevel(best) - zoom)) {
      best = level;
    }
  }
  return best;
}

// Multiplies every coordinate by saved_scale / scale and rounds: saved at 2.0 and shown at 1.0, x
// 100 becomes 200 and width 640 becomes 1280; a scale of zero or less on either side, or a
// difference under 0.01, returns the placement unchanged.
QRect PlacementAtScale(const QRect& placement, double saved_scale, double scale) {
  if (saved_scale <= 0 || scale <= 0 || std::abs(saved_scale - scale) < 0.01) return placement;
  const double factor = saved_scale / scale;
  const auto at = [factor](int value) { return static_cast<int>(std::lround(value * factor)); };
  return QRect(at(placement.x()), at(placement.y()), at(placement.width()), at(placement.height()));
}

// The central widget's layout must be a QVBoxLayout that holds the view: the constructor inserts
// the bar into it without checking.
ContinueBar::ContinueBar(ReaderWindow& window, std::string page_url, const QString& page_title,
                         std::optional<int> sequence_position)
    : QFrame(window.centralWidget()),
      window_(window),
      page_url_(std::move(page_url)),
      sequence_position_(sequence_position),
      label_(new QLabel(this)),
      close_(new QToolButton(this)) {
  setObjectName(QStringLiteral("continueBar"));
  setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  // The tooltip colours are a pair in every theme; the window's text colour
  // on the tooltip background is not (a dark theme's light text on a light
  // yellow tooltip).
  label_->setForegroundRole(QPalette::ToolTipText);
  label_->setText(tr("Continue reading: %1").arg(page_title));
  // Plain text, so a page title that contains markup shows as written.
  label_->setTextFormat(Qt::PlainText);
  auto* go = new QPushButton(tr("Continue"), this);
  close_->setToolTip(tr("Dismiss"));
  close_->setAccessibleName(tr("Dismiss"));
  close_->setAutoRaise(true);
  PaintCloseIcon();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 4, 2);
  layout->addWidget(label_, 1);
  layout->addWidget(go);
  layout->addWidget(close_);
  connect(go, &QPushButton::clicked, this, &ContinueBar::Continue);
  connect(close_, &QToolButton::clicked, this, &ContinueBar::Dismiss);
  // Enter and Escape are the bar's only while the focus is on it or on the
  // page: seen here before any widget (and before the page's scripts, which
  // may take Escape for themselves).
  qApp->installEventFilter(this);
  // With the focus on the bar, Escape reaches the window's own key first.
  window_.AddEscapeHandler([bar = QPointer<ContinueBar>(this)] {
    if (bar == nullptr || bar->isHidden() || !bar->HasFocus()) return false;
    bar->Dismiss();
    return true;
  });
  // Any navigation but its own dismisses the bar.
  connect(window_.View(), &QWebEngineView::urlChanged, this, [this] {
    // Continue sets leaving_ before its own navigation, so that navigation does not dismiss the
    // bar here.
    if (!leaving_) Dismiss();
  });
  // Right above the page, whether the book's toolbar is above or below it.
  auto* column = qobject_cast<QVBoxLayout*>(window_.centralWidget()->layout());
  // Inserting at the view's index puts the bar directly before the view in the column.
  column->insertWidget(column->indexOf(window_.View()), this);
  show();
}

QString ContinueBar::Text() const {
  return label_->text();
}

// The focus counts as the bar's when it is on the bar or inside it, on the view or inside it, or
// on the view's focus proxy.
bool ContinueBar::HasFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return false;
  const QWidget* view = window_.View();
  return focus == this || isAncestorOf(focus) || focus == view || view->isAncestorOf(focus) ||
         focus == view->focusProxy();
}

bool ContinueBar::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) ||
      !watched->isWidgetType() || isHidden() || !HasFocus()) {
    return QFrame::eventFilter(watched, event);
  }
  // Only the event's own delivery to the focus widget, not its passage
  // through the widgets' parents.
  if (watched != QApplication::focusWidget()) return QFrame::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Only the keypad flag is ignored, so the keypad's Enter counts while Ctrl+Enter or Shift+Escape
  // pass on.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return QFrame::eventFilter(watched, event);
  }
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (!enter && key->key() != Qt::Key_Escape) return QFrame::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Ours: no window shortcut takes it, the key press comes here.
    event->accept();
    return true;
  }
  enter ? Continue() : Dismiss();
  return true;
}

void ContinueBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) PaintCloseIcon();
  QFrame::changeEvent(event);
}

// A cross in the tooltip text colour: the "×" character took the button's
// text colour, which some themes make light on the light tooltip background.
void ContinueBar::PaintCloseIcon() {
  // The pixmap is made in device pixels at the widget's ratio; for side 16 the pen is max(1.5,
  // 2.0) = 2.0 wide and the strokes run from 4 to 12, a quarter of the side in from each edge.
  const int side = close_->fontMetrics().height();
  const qreal ratio = devicePixelRatioF();
  QPixmap cross(QSize(side, side) * ratio);
  cross.setDevicePixelRatio(ratio);
  cross.fill(Qt::transparent);
  QPainter painter(&cross);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::ToolTipText), std::max(1.5, side / 8.0),
                      Qt::SolidLine, Qt::RoundCap));
  const qreal inset = side * 0.25;
  painter.drawLine(QPointF(inset, inset), QPointF(side - inset, side - inset));
  painter.drawLine(QPointF(side - inset, inset), QPointF(inset, side - inset));
  painter.end();
  close_->setIcon(QIcon(cross));
  close_->setIconSize(QSize(side, side));
}

// The sequence position is restored before navigating, so Back and Next of a book that walks its
// sequence go on from the remembered place.
void ContinueBar::Continue() {
  leaving_ = true;
  if (sequence_position_ && window_.Navigation() != nullptr) {
    window_.Navigation()->RestoreSequencePosition(*sequence_position_);
  }
  window_.NavigateTo(page_url_, WindowTarget::kSameWindow);
  Dismiss();
}

// Deletion is deferred, so Dismiss may run inside the bar's own signal handlers and event filter.
void ContinueBar::Dismiss() {
  qApp->removeEventFilter(this);
  hide();
  deleteLater();
}

// When the path cannot be made absolute, the path stays as given.
RememberedSession::RememberedSession(ReaderWindow& window, std::string book_path,
                                     std::string state_file)
    : window_(window), book_path_(std::move(book_path)), state_file_(std::move(state_file)) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(book_path_, ignored);
  if (!absolute.empty()) book_path_ = absolute.string();
  ReaderCore* core = window_.Core();
  // Without a core or a state file nothing is loaded, and key_, remembered_ and the offer stay
  // empty.
  if (core == nullptr || state_file_.empty()) return;
  // The key pairs the book's id with the byte size of its container file.
  key_ = {core->Settings().BookId, core->Container().FileBytes().size()};
  const BookMemory::Loaded loaded = BookMemory::Load(state_file_);
  // A corruption and any other load problem are each reported on standard error; in either case
  // Find still searches whatever memory was loaded.
  if (loaded.problem.IsCorruption()) {
    std::fprintf(stderr, "quire: %s\n", loaded.problem.message().c_str());
  } else if (!loaded.problem.ok()) {
    std::fprintf(stderr, "quire: %s; the remembered books are not used\n",
                 loaded.problem.message().c_str());
  }
  const RememberedBook* book = loaded.memory.Find(key_);
  if (book == nullptr) return;
  remembered_ = *book;
  // SetFontSize ignores levels outside 0..4.
  if (book->text_size) window_.SetFontSize(*book->text_size);
  if (book->window) {
    const WindowPlacement& place = *book->window;
    const QRect scaled = PlacementAtScale(QRect(place.x, place.y, place.width, place.height),
                                          place.scale, window_.devicePixelRatioF());
    QScreen* screen = QGuiApplication::screenAt(scaled.topLeft());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    // The size is at least 100 by 100, and KeepOnScreen fits it to the screen under its top-left
    // corner, else to the primary screen.
    const QRect wanted(scaled.topLeft(),
                       QSize(std::max(scaled.width(), 100), std::max(scaled.height(), 100)));
    window_.setGeometry(screen != nullptr ? KeepOnScreen(window_, wanted, *screen) : wanted);
    // Only the maximized bit changes; the window's other state bits are kept.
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
  // The waiting lambda captures this, so its connection must not outlive the session.
  QObject::disconnect(waiting_);
}

// Cancels an offer still waiting for the page and dismisses a bar already shown.
void RememberedSession::OfferNothing() {
  QObject::disconnect(waiting_);
  if (bar_) bar_->Dismiss();
}

void RememberedSession::OfferToContinue() {
  // No bar when nothing was remembered or the remembered page is the one already shown.
  if (!remembered_ || remembered_->last_page == ShownBookPage(window_)) return;
  const QString title = remembered_->last_page_title.empty()
                            ? QString::fromStdString(remembered_->last_page)
                            : QString::fromStdString(remembered_->last_page_title);
  bar_ = new ContinueBar(window_, remembered_->last_page, title, remembered_->sequence_position);
}

void RememberedSession::Save() {
  // The same conditions as in the constructor: without a core or a state file nothing is written.
  if (window_.Core() == nullptr || state_file_.empty()) return;
  RememberedBook book;
  book.key = key_;
  book.path = book_path_;
  book.title = window_.windowTitle().toStdString();
  book.last_page = ShownBookPage(window_);
  if (!book.last_page.empty()) {
    book.last_page_title = window_.View()->title().toStdString();
    if (window_.Navigation() != nullptr) {
      book.sequence_position = window_.Navigation()->CurrentPageIndex();
    }
  } else if (remembered_) {
    book.last_page = remembered_->last_page;
    book.last_page_title = remembered_->last_page_title;
    book.sequence_position = remembered_->sequence_position;
  }
  // The view's actual zoom is snapped to the nearest of the five levels.
  book.text_size = TextSizeLevelForZoom(window_.View()->zoomFactor());
  // When maximized, the normal geometry is stored, so the window comes back at its un-maximized
  // size with the maximized flag set.
  const QRect place = window_.isMaximized() ? window_.normalGeometry() : window_.geometry();
  book.window = WindowPlacement{place.x(),
                                place.y(),
                                place.width(),
                                place.height(),
                                window_.isMaximized(),
                                window_.devicePixelRatioF()};
  const BookMemory::Updated updated = BookMemory::Update(
      state_file_, [&book](BookMemory& memory) { memory.Remember(std::move(book)); });
  // Damaged lines in the file and a failed write are reported separately; either way the reader
  // goes on.
  if (!updated.damage.ok()) {
    std::fprintf(stderr, "quire: %s; the damaged lines are now left out\n",
                 updated.damage.message().c_str());
  }
  if (!updated.saved.ok()) {
    std::fprintf(stderr, "quire: %s; this book's place is not remembered\n",
                 updated.saved.message().c_str());
  }
}

}  // namespace quire
