// TAPPWebBrowser: the reader's browser control. While it exists it serves
// the "eapp" scheme from its VirtualSite (which it makes the process-wide
// CurrentVirtualSite); it reports navigations, new-window requests, completed
// documents and status texts to the handlers its owner sets, and offers the
// operations the reader uses (navigate, history, refresh, stop, zoom, print).
#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>
#include <functional>
#include <string>

#include "browser/BrowserPage.h"
#include "site/VirtualSite.h"

class QPrinter;

namespace quire {

class EappSchemeHandler;
class TBrowserWindow;

enum class BrowserWindowTarget { kSameWindow, kNewWindow };

class TAPPWebBrowser : public QWebEngineView {
  Q_OBJECT
 public:
  // `profile` must outlive the control. The control installs its "eapp"
  // handler on the profile unless one is installed already, and removes the
  // one it installed when it is destroyed.
  TAPPWebBrowser(QWebEngineProfile* profile, QWidget* parent);
  ~TAPPWebBrowser() override;

  // The site the "eapp" scheme serves; not owned. Setting it also makes it
  // CurrentVirtualSite, so the last control to be given a site serves it to
  // all of them.
  TVirtualSite* VirtualSite() const { return virtual_site_; }
  void SetVirtualSite(TVirtualSite* site);

  BrowserPage* Page() const { return page_; }
  EappSchemeHandler* SchemeHandler() const { return scheme_handler_; }

  // Events. Each handler may be empty.
  // Before every navigation of any frame, with the URL in the reader's
  // 8-bit form; true cancels the navigation.
  std::function<bool(const std::string& url)> OnBeforeNavigate2;
  // When a page asks for a new window; true cancels it. With no handler
  // the window opens.
  std::function<bool()> OnNewWindow2;

  // Goes to `url` (the reader's 8-bit form). kNewWindow opens it in a new
  // top-level browser window of its own, without asking OnNewWindow2.
  // Returns at once; loading goes on.
  void Navigate(const std::string& url, BrowserWindowTarget target);
  void GoBack();
  void GoForward();
  void Refresh();
  void Stop();
  // Whether a page is loading now.
  bool Busy() const { return page_->isLoading(); }
  // Runs `operation` now, or from the event loop when called while the
  // engine is deciding a navigation (from OnBeforeNavigate2), where neither
  // a new navigation nor a loop of its own (a dialogue) may start.
  void RunOutsideNavigation(std::function<void()> operation);

  // Windows opened by Navigate(kNewWindow) or by pages, still open.
  QList<TBrowserWindow*> OpenWindows() const;
  // Pages' requests for a new window that OnNewWindow2 cancelled.
  int RefusedWindowCount() const { return refused_windows_; }

 signals:
  // A document finished loading (also when it failed).
  void DocumentComplete(bool ok);
  // The text to show in the status bar (the hovered link, or empty).
  void StatusTextChange(const QString& text);
  // A page called window.print().
  void PrintRequested();

 private:
  TBrowserWindow* OpenWindow();

  BrowserPage* page_;                  // child of this
  EappSchemeHandler* scheme_handler_;  // child of this
  bool installed_handler_ = false;
  TVirtualSite* virtual_site_ = nullptr;
  int refused_windows_ = 0;
  bool inside_navigation_handler_ = false;
  // The last navigation Navigate started in this window. The engine's
  // clean-up of a cancelled navigation (an "ebook:" address) can stop it as
  // it begins, whether it was started in place of the cancelled one or just
  // after it; it is then started once more.
  QUrl replacement_url_;
  bool replacement_retried_ = false;
  QList<QPointer<TBrowserWindow>> windows_;
};

// A top-level browser window for pages opened in a new window. It shows
// book pages, turns "ebook:" paths into book addresses and ignores the
// reader's commands, which belong to the main window.
class TBrowserWindow : public QWebEngineView {
  Q_OBJECT
 public:
  TBrowserWindow(QWebEngineProfile* profile, std::function<TBrowserWindow*()> open_window);
  BrowserPage* Page() const { return page_; }

 private:
  BrowserPage* page_;  // child of this
};

}  // namespace quire
