/*
 * Wraps a web engine view for the reader's main browser and for the windows its pages open.
 * TAPPWebBrowser passes each navigation to OnBeforeNavigate2, which may cancel it, and each
 * new-window request to OnNewWindow2, which may refuse it. When a window is not refused, it opens
 * a TBrowserWindow and tracks it by weak pointer. Navigations started while a navigation handler
 * runs are deferred to the event loop by RunOutsideNavigation. A direct Navigate remembers its URL
 * so that a load which stops is retried once.
 */
#include "browser/eappBrowser.h"

#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <utility>

#include "browser/BookUrls.h"
#include "browser/BrowserSchemes.h"
#include "browser/EappSchemeHandler.h"
#include "navigation/ReaderCommands.h"

namespace quire {
namespace {

QUrl EngineUrl(const std::string& url) {
  return QUrl::fromEncoded(QByteArray::fromStdString(BookUrlToEngineUrl(url)), QUrl::TolerantMode);
}

std::string ReaderUrl(const QUrl& url) {
  return EngineUrlToBookUrl(url.toEncoded().toStdString());
}

}  // namespace

TAPPWebBrowser::TAPPWebBrowser(QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(parent),
      page_(new BrowserPage(profile, this)),
      scheme_handler_(new EappSchemeHandler(this)) {
  // Only the first view on a profile installs the eapp handler; later views find it present and
  // leave it to that view.
  if (profile->urlSchemeHandler(kEappScheme) == nullptr) {
    profile->installUrlSchemeHandler(kEappScheme, scheme_handler_);
    installed_handler_ = true;
  }
  setPage(page_);
  page_->SetNavigationHandler([this](const QUrl& url) {
    if (!OnBeforeNavigate2) return false;
    // The previous flag is saved so nested calls restore it, and it is restored on an exception
    // too, so deferral never stays switched on.
    const bool was_inside = std::exchange(inside_navigation_handler_, true);
    bool cancel = false;
    try {
      cancel = OnBeforeNavigate2(ReaderUrl(url));
    } catch (...) {
      inside_navigation_handler_ = was_inside;
      throw;
    }
    inside_navigation_handler_ = was_inside;
    return cancel;
  });
  page_->SetNewWindowHandler([this](QWebEnginePage::WebWindowType) -> QWebEnginePage* {
    if (OnNewWindow2 && OnNewWindow2()) {
      // Counts refusals; returning a null page tells the engine to open nothing.
      ++refused_windows_;
      return nullptr;
    }
    return OpenWindow()->Page();
  });
  connect(page_, &QWebEnginePage::loadFinished, this, &TAPPWebBrowser::DocumentComplete);
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    // Only loads of the URL that Navigate last set matter here; other loads leave the retry state
    // alone.
    if (replacement_url_.isEmpty() || info.url() != replacement_url_) return;
    // The first stop of that load is retried once through the loop; a second stop falls to the
    // else branch and clears the URL, because the flag is already set.
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus && !replacement_retried_) {
      replacement_retried_ = true;
      const QUrl url = replacement_url_;
      QMetaObject::invokeMethod(
          this, [this, url] { page_->setUrl(url); }, Qt::QueuedConnection);
    } else if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      replacement_url_.clear();
    }
  });
  connect(page_, &QWebEnginePage::linkHovered, this,
          [this](const QString& url) { emit StatusTextChange(url); });
  connect(page_, &QWebEnginePage::printRequested, this, &TAPPWebBrowser::PrintRequested);
}

TAPPWebBrowser::~TAPPWebBrowser() {
  // Weak pointers read null for windows that have already closed, so deleting those does nothing.
  for (const QPointer<TBrowserWindow>& window : windows_) delete window.data();
  if (installed_handler_) page_->profile()->removeUrlSchemeHandler(scheme_handler_);
  // The page must go before the profile; it is our child, so it goes now.
  setPage(nullptr);
  delete page_;
}

void TAPPWebBrowser::SetVirtualSite(TVirtualSite* site) {
  virtual_site_ = site;
  SetCurrentVirtualSite(site);
}

void TAPPWebBrowser::Navigate(const std::string& url, BrowserWindowTarget target) {
  if (target == BrowserWindowTarget::kNewWindow) {
    TBrowserWindow* window = OpenWindow();
    window->setUrl(EngineUrl(url));
    window->show();
    return;
  }
  const QUrl engine_url = EngineUrl(url);
  // Recorded before loading, so the loadingChanged handler can recognize this load and retry it
  // once.
  replacement_url_ = engine_url;
  replacement_retried_ = false;
  RunOutsideNavigation([this, engine_url] { page_->setUrl(engine_url); });
}

void TAPPWebBrowser::GoBack() {
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Back); });
}
void TAPPWebBrowser::GoForward() {
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Forward); });
}
void TAPPWebBrowser::Refresh() {
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Reload); });
}
void TAPPWebBrowser::Stop() {
  // Clearing the URL keeps a load the reader stopped from being retried.
  replacement_url_.clear();
  RunOutsideNavigation([this] { page_->triggerAction(QWebEnginePage::Stop); });
}

void TAPPWebBrowser::RunOutsideNavigation(std::function<void()> operation) {
  // The engine is in the middle of deciding a navigation; starting another
  // one from inside that decision is not safe, so it waits for the loop.
  if (inside_navigation_handler_) {
    QMetaObject::invokeMethod(this, std::move(operation), Qt::QueuedConnection);
  } else {
    operation();
  }
}

QList<TBrowserWindow*> TAPPWebBrowser::OpenWindows() const {
  QList<TBrowserWindow*> open;
  for (const QPointer<TBrowserWindow>& window : windows_) {
    if (window) open.append(window.data());
  }
  return open;
}

TBrowserWindow* TAPPWebBrowser::OpenWindow() {
  auto* window = new TBrowserWindow(page_->profile(), [this] { return OpenWindow(); });
  // New windows take this view's size, but are at least 640 by 480.
  window->resize(size().expandedTo(QSize(640, 480)));
  windows_.append(window);
  return window;
}

TBrowserWindow::TBrowserWindow(QWebEngineProfile* profile,
                               std::function<TBrowserWindow*()> open_window)
    : QWebEngineView(static_cast<QWidget*>(nullptr)), page_(new BrowserPage(profile, this)) {
  // Closing the window deletes it, and the opener's weak pointer then reads null.
  setAttribute(Qt::WA_DeleteOnClose);
  setPage(page_);
  page_->SetNavigationHandler([this](const QUrl& url) {
    const CommandUrl command = ClassifyCommandUrl(ReaderUrl(url));
    if (command.kind == CommandUrlKind::kPassThrough) return false;
    // Every URL that is not passed through is cancelled; a rewritten one is loaded afterwards
    // through the loop, outside the navigation decision.
    if (command.kind == CommandUrlKind::kRewritten) {
      const QUrl rewritten = EngineUrl(command.url);
      QMetaObject::invokeMethod(
          page_, [page = page_, rewritten] { page->setUrl(rewritten); }, Qt::QueuedConnection);
    }
    return true;
  });
  page_->SetNewWindowHandler(
      [open_window = std::move(open_window)](QWebEnginePage::WebWindowType) -> QWebEnginePage* {
        TBrowserWindow* window = open_window();
        window->show();
        return window->Page();
      });
  connect(page_, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
  connect(page_, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

}  // namespace quire
