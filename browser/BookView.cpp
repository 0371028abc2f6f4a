/*
 * Wraps a web engine view that shows a book's pages and decides what they may do. The view
 * installs the eapp scheme handler on its profile when none is there, sends each navigation
 * through BeforeNavigation so the reader's OnBeforeNavigate callback can cancel it and web or mail
 * addresses go to OnOpenExternal, and lets a new window open without a recent gesture only while
 * fewer than kMaxUnrequestedWindows such windows are alive. Input seen by the event filter on the
 * page's child widget records a gesture, and each TakeUserGesture call uses it up. Navigations
 * requested while the engine is inside its navigation decision are queued to the event loop.
 * BrowserWindow is the top-level view for pages opened in their own window; it lets ordinary pages
 * load and cancels or rewrites command URLs.
 */
#include "browser/BookView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <utility>

#include "browser/BrowserSchemes.h"
#include "browser/EappSchemeHandler.h"
#include "navigation/BookUrls.h"
#include "navigation/ReaderCommands.h"

namespace quire {
namespace {

// Tolerant parsing lets Qt correct small errors in the converted text rather than reject the URL.
QUrl EngineUrl(const std::string& url) {
  return QUrl::fromEncoded(QByteArray::fromStdString(BookUrlToEngineUrl(url)), QUrl::TolerantMode);
}

std::string ReaderUrl(const QUrl& url) {
  return EngineUrlToBookUrl(url.toEncoded().toStdString());
}

// The windows pages opened without a gesture, in every view, while open.
int OpenUnrequestedWindows(QObject* add = nullptr) {
  // Shared by every view. The QPointers go null as windows are destroyed and are pruned on each
  // call, so the count covers live windows only; calling with no argument just counts.
  static QList<QPointer<QObject>> windows;
  windows.removeIf([](const QPointer<QObject>& window) { return window.isNull(); });
  if (add != nullptr) windows.append(add);
  return static_cast<int>(windows.size());
}

}  // namespace

// The scheme is lower-cased first, so "HTTPS:" counts too.
bool IsDesktopAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto");
}

BookView::BookView(QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(parent),
      page_(new BrowserPage(profile, this)),
      scheme_handler_(new EappSchemeHandler(this)) {
  // When several views share a profile, only the first installs the handler, and only a view that
  // installed it removes it in the destructor.
  if (profile->urlSchemeHandler(kEappScheme) == nullptr) {
    profile->installUrlSchemeHandler(kEappScheme, scheme_handler_);
    installed_handler_ = true;
  }
  setPage(page_);
  // The page's widget is made later, as a child; it is watched once made.
  installEventFilter(this);
  page_->SetNavigationHandler(
      [this](const QUrl& url, QWebEnginePage::NavigationType type, bool is_main_frame) {
        return BeforeNavigation(url, type, is_main_frame);
      });
  page_->SetNewWindowHandler(
      [this](QWebEngineNewWindowRequest& request) { NewWindowRequested(request); });
  connect(page_, &QWebEnginePage::loadFinished, this, &BookView::DocumentComplete);
  // Gives the load started by Navigate one retry if it stops: replacement_retried_ is reset only
  // in Navigate.
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    // Loads of any other URL, or when no Navigate load is pending, are ignored.
    if (replacement_url_.isEmpty() || info.url() != replacement_url_) return;
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus && !replacement_retried_) {
      replacement_retried_ = true;
      const QUrl url = replacement_url_;
      // Queued so that the new load does not start inside the signal.
      QMetaObject::invokeMethod(
          this, [this, url] { page_->setUrl(url); }, Qt::QueuedConnection);
    } else if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      // Finished, failed, or stopped after its retry: the URL is no longer tracked.
      replacement_url_.clear();
    }
  });
  connect(page_, &QWebEnginePage::linkHovered, this,
          [this](const QString& url) { emit StatusTextChange(url); });
  connect(page_, &QWebEnginePage::printRequested, this, &BookView::PrintRequested);
}

BookView::~BookView() {
  // Windows already closed have deleted themselves (WA_DeleteOnClose), and their QPointers are
  // null.
  for (const QPointer<BrowserWindow>& window : windows_) delete window.data();
  if (installed_handler_) page_->profile()->removeUrlSchemeHandler(scheme_handler_);
  // The page must go before the profile; it is our child, so it goes now.
  setPage(nullptr);
  delete page_;
}

bool BookView::BeforeNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                bool is_main_frame) {
  bool cancel = false;
  if (OnBeforeNavigate) {
    // The previous flag is saved so that nested calls restore it; on an exception it is restored
    // before rethrowing, so later operations are not deferred forever.
    const bool was_inside = std::exchange(inside_navigation_handler_, true);
    try {
      cancel = OnBeforeNavigate(ReaderUrl(url));
    } catch (...) {
      inside_navigation_handler_ = was_inside;
      throw;
    }
    inside_navigation_handler_ = was_inside;
  }
  // Everything but a desktop address with an external opener set gets the callback's answer.
  if (cancel || !OnOpenExternal || !IsDesktopAddress(url)) return cancel;
  // A frame's own page (an iframe showing a web page) loads where it is;
  // what the reader follows or the whole window would show goes out.
  if (!is_main_frame && type != QWebEnginePage::NavigationTypeLinkClicked) return false;
  // A script sending the page to the web without the user asking goes
  // nowhere (the reader's own navigations are typed).
  if (type != QWebEnginePage::NavigationTypeTyped && !TakeUserGesture()) return true;
  // The desktop may take its time to start a program; not inside the
  // engine's decision.
  QMetaObject::invokeMethod(
      this, [this, url] { OnOpenExternal(url); }, Qt::QueuedConnection);
  // Returning true cancels the load in the engine; the desktop gets the address instead.
  return true;
}

void BookView::NewWindowRequested(QWebEngineNewWindowRequest& request) {
  // OnNewWindow returning true refuses the window; refusals are counted.
  if (OnNewWindow && OnNewWindow()) {
    ++refused_windows_;
    return;
  }
  // Taken once: a second window from the same click counts as unrequested.
  const bool asked = TakeUserGesture();
  const QUrl url = request.requestedUrl();
  // Without a gesture, desktop addresses are refused, as is any window beyond the cap.
  if (!asked && (IsDesktopAddress(url) || OpenUnrequestedWindows() >= kMaxUnrequestedWindows)) {
    ++refused_windows_;
    return;
  }
  if (OnOpenExternal && IsDesktopAddress(url)) {
    QMetaObject::invokeMethod(
        this, [this, url] { OnOpenExternal(url); }, Qt::QueuedConnection);
    return;
  }
  QWebEnginePage* page = nullptr;
  if (OnOpenWindow) {
    if (BookView* browser = OnOpenWindow()) page = browser->Page();
  } else {
    BrowserWindow* window = OpenWindow();
    window->show();
    page = window->Page();
  }
  // Neither callback nor window gave a page, so the request is dropped.
  if (page == nullptr) return;
  if (!asked) {
    QWebEngineView* view = QWebEngineView::forPage(page);
    // The top-level window, or the page when no view shows it, is registered, so the count falls
    // when it is destroyed.
    OpenUnrequestedWindows(view != nullptr ? static_cast<QObject*>(view->window()) : page);
  }
  request.openIn(page);
}

bool BookView::TakeUserGesture() {
  // A gesture is fresh if it started less than kGestureMs ago; it is invalidated either way, so
  // each one allows a single action.
  const bool fresh = gesture_.isValid() && gesture_.elapsed() < kGestureMs;
  gesture_.invalidate();
  return fresh;
}

bool BookView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildPolished:
      if (watched == this) {
        // The engine's input widget is added as a child after construction; the filter is attached
        // to each child as it is polished.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
          child->installEventFilter(this);
        }
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
      // Only input reaching a child widget, not the view itself, counts as a gesture.
      if (watched != this) gesture_.start();
      break;
    default:
      break;
  }
  // The filter never consumes events; they all go on to the base class.
  return QWebEngineView::eventFilter(watched, event);
}

void BookView::SetVirtualSite(VirtualSite* site) {
  virtual_site_ = site;
  SetCurrentVirtualSite(site);
}

void BookView::Navigate(const std::string& url, BrowserWindowTarget target) {
  if (target == BrowserWindowTarget::kNewWindow) {
    if (OnOpenWindow) {
      // If OnOpenWindow returns null, nothing opens and the URL is dropped.
      if (BookView* browser = OnOpenWindow()) {
        browser->Navigate(url, BrowserWindowTarget::kSameWindow);
      }
      return;
    }
    BrowserWindow* window = OpenWindow();
    window->setUrl(EngineUrl(url));
    window->show();
    return;
  }
  const QUrl engine_url = EngineUrl(url);
  // Remembered for the single retry in the loadingChanged handler.
  replacement_url_ = engine_url;
  replacement_retried_ = false;
  RunOutsideNavigation([this, engine_url] { page_->setUrl(engine_url); });
}

void BookView::GoBack() {
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Back); });
}
void BookView::GoForward() {
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Forward); });
}
void BookView::Refresh() {
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Reload); });
}
void BookView::Stop() {
  // Cleared so that a stopped load is not retried.
  replacement_url_.clear();
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Stop); });
}

void BookView::RunOutsideNavigation(std::function<void()> operation) {
  // The engine is in the middle of deciding a navigation; starting another
  // one from inside that decision is not safe, so it waits for the loop.
  if (inside_navigation_handler_) {
    // The queued call has this view as its context, so it is dropped if the view is destroyed
    // first.
    QMetaObject::invokeMethod(this, std::move(operation), Qt::QueuedConnection);
  } else {
    operation();
  }
}

void BookView::contextMenuEvent(QContextMenuEvent* event) {
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  if (request == nullptr) return;
  // A menu that was closed has already deleted itself, and the QPointer is null; otherwise the
  // open one is replaced.
  delete context_menu_.data();
  context_menu_ = CreateContextMenu(*request);
  context_menu_->setAttribute(Qt::WA_DeleteOnClose);
  context_menu_->popup(event->globalPos());
}

QMenu* BookView::CreateContextMenu(const QWebEngineContextMenuRequest& request) {
  auto* menu = new QMenu(this);
  QAction* back = menu->addAction(tr("Back"), this, [this] { GoBack(); });
  back->setEnabled(history()->canGoBack());
  QAction* forward = menu->addAction(tr("Forward"), this, [this] { GoForward(); });
  forward->setEnabled(history()->canGoForward());
  menu->addAction(tr("Reload"), this, [this] { Refresh(); });
  menu->addSeparator();
  // Without copy_allowed_, the menu has no Copy entry at all.
  if (copy_allowed_) {
    // The engine's copy, which the document hooks turn into plain text.
    QAction* copy =
        menu->addAction(tr("Copy"), this, [this] { page_->triggerAction(QWebEnginePage::Copy); });
    copy->setEnabled(!request.selectedText().isEmpty());
  }
  menu->addAction(tr("Select all"), this,
                  [this] { page_->triggerAction(QWebEnginePage::SelectAll); });
  const QUrl link = request.linkUrl();
  if (link.isValid() && !link.isEmpty()) {
    menu->addSeparator();
    menu->addAction(tr("Copy link address"), this, [link] {
      QApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded));
    });
    // Followed as a click there follows it: in its own frame, with its
    // target, through the same rules (the engine's own action would load
    // it over the whole window, frames and all).
    const QPoint at = request.position();
    // The position is taken from the request, so the click lands where the menu was opened.
    menu->addAction(tr("Open link"), this, [this, at] { ClickAt(at); });
  }
  if (OnFind) {
    menu->addSeparator();
    menu->addAction(tr("Find..."), this, [this] {
      if (OnFind) OnFind();
    });
  }
  bool separated = false;
  // Destroyed actions are skipped, and a single separator goes before the first live one.
  for (const QPointer<QAction>& action : reader_actions_) {
    if (action == nullptr) continue;
    if (!separated) menu->addSeparator();
    separated = true;
    menu->addAction(action);
  }
  return menu;
}

void BookView::SetReaderActions(const QList<QAction*>& actions) {
  reader_actions_.clear();
  for (QAction* action : actions) reader_actions_.append(action);
}

void BookView::ClickAt(const QPoint& at) {
  // The click goes to the focus proxy when there is one, with the point mapped from this view's
  // coordinates into the proxy's.
  QWidget* target = focusProxy() != nullptr ? focusProxy() : this;
  const QPointF local = target->mapFrom(this, QPointF(at));
  const QPointF global = target->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

QList<BrowserWindow*> BookView::OpenWindows() const {
  QList<BrowserWindow*> open;
  for (const QPointer<BrowserWindow>& window : windows_) {
    if (window) open.append(window.data());
  }
  return open;
}

BrowserWindow* BookView::OpenWindow() {
  // Windows opened from this window come back through OpenWindow too, so every one is in windows_
  // and goes with this view.
  auto* window = new BrowserWindow(page_->profile(), [this] { return OpenWindow(); });
  // The window is at least 640 by 480, or the view's size if larger.
  window->resize(size().expandedTo(QSize(640, 480)));
  windows_.append(window);
  return window;
}

BrowserWindow::BrowserWindow(QWebEngineProfile* profile,
                             std::function<BrowserWindow*()> open_window)
    : QWebEngineView(static_cast<QWidget*>(nullptr)), page_(new BrowserPage(profile, this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setPage(page_);
  // Pass-through URLs load; a rewritten one is loaded later, queued on the page; every other
  // command is cancelled.
  page_->SetNavigationHandler([this](const QUrl& url, QWebEnginePage::NavigationType, bool) {
    const CommandUrl command = ClassifyCommandUrl(ReaderUrl(url));
    if (command.kind == CommandUrlKind::kPassThrough) return false;
    if (command.kind == CommandUrlKind::kRewritten) {
      const QUrl rewritten = EngineUrl(command.url);
      QMetaObject::invokeMethod(
          page_, [page = page_, rewritten] { page->setUrl(rewritten); }, Qt::QueuedConnection);
    }
    return true;
  });
  page_->SetNewWindowHandler(
      [open_window = std::move(open_window)](QWebEngineNewWindowRequest& request) {
        // New windows from a BrowserWindow open without gesture or count checks.
        BrowserWindow* window = open_window();
        window->show();
        request.openIn(window->Page());
      });
  connect(page_, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
  // A script's close request closes the widget, which then deletes itself.
  connect(page_, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

}  // namespace quire
