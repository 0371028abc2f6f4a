// BookView: the reader's browser control. While it exists it serves
// the "eapp" scheme from its VirtualSite (which it makes the process-wide
// CurrentVirtualSite); it reports navigations, new-window requests, completed
// documents and status texts to the handlers its owner sets, hands web and
// mail addresses to the desktop instead of showing them, and offers the
// operations the reader uses (navigate, history, refresh, stop, zoom, print).
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>
#include <functional>
#include <string>

#include "browser/BrowserPage.h"
#include "site/VirtualSite.h"

class QPrinter;
class QWebEngineContextMenuRequest;

namespace quire {

class EappSchemeHandler;
class BrowserWindow;

enum class BrowserWindowTarget { kSameWindow, kNewWindow };

// Whether `url` is a web or mail address (http, https, mailto): one for the
// desktop's browser or mail program, not for a book's window.
bool IsDesktopAddress(const QUrl& url);

class BookView : public QWebEngineView {
  Q_OBJECT
 public:
  // `profile` must outlive the control. The control installs its "eapp"
  // handler on the profile unless one is installed already, and removes the
  // one it installed when it is destroyed.
  BookView(QWebEngineProfile* profile, QWidget* parent);
  ~BookView() override;

  // The site the "eapp" scheme serves; not owned. Setting it also makes it
  // CurrentVirtualSite, so the last control to be given a site serves it to
  // all of them.
  VirtualSite* Site() const { return virtual_site_; }
  void SetVirtualSite(VirtualSite* site);

  BrowserPage* Page() const { return page_; }
  EappSchemeHandler* SchemeHandler() const { return scheme_handler_; }

  // Events. Each handler may be empty.
  // Before every navigation of any frame, with the URL in the reader's
  // 8-bit form; true cancels the navigation.
  std::function<bool(const std::string& url)> OnBeforeNavigate;
  // When a page asks for a new window; true cancels it. With no handler
  // the window opens.
  std::function<bool()> OnNewWindow;
  // Web and mail addresses (IsDesktopAddress) that the page would show:
  // the main frame's navigations, links followed in any frame and pages
  // asked for in a new window. They are cancelled (after OnBeforeNavigate
  // has seen them) and handed here instead; a frame's own address still
  // loads in the frame. With no handler the engine goes ahead as before.
  //
  // As browsers hold back pop-ups: a page hands an address here only on
  // the user's gesture (a key or mouse button pressed on the page in the
  // last kGestureMs, each press good for one address or window), or when
  // the reader itself navigated (Navigate). Book windows a page opens
  // without a gesture are allowed while fewer than kMaxUnrequestedWindows
  // of them are open in the whole program; further ones are refused.
  std::function<void(const QUrl& address)> OnOpenExternal;
  static constexpr qint64 kGestureMs = 5000;
  static constexpr int kMaxUnrequestedWindows = 3;
  // Makes the window a book page asked for in a new window opens in (by a
  // page, or by Navigate with kNewWindow) and returns its control, or null
  // to open none. With no handler a BrowserWindow opens.
  std::function<BookView*()> OnOpenWindow;

  // Goes to `url` (the reader's 8-bit form). kNewWindow opens it in a new
  // top-level browser window of its own, without asking OnNewWindow.
  // Returns at once; loading goes on.
  void Navigate(const std::string& url, BrowserWindowTarget target);
  void GoBack();
  void GoForward();
  void Refresh();
  void Stop();
  // Whether a page is loading now.
  bool Busy() const { return page_->isLoading(); }
  // Runs `operation` now, or from the event loop when called while the
  // engine is deciding a navigation (from OnBeforeNavigate), where neither
  // a new navigation nor a loop of its own (a dialogue) may start.
  void RunOutsideNavigation(std::function<void()> operation);

  // The page's context menu holds only what works here: Back, Forward,
  // Reload, Copy (when the book allows copying), Select all, then Copy link
  // address and Open link on a link, then Find... when OnFind is set, then
  // the reader's own commands (SetReaderActions). A book that forbids
  // copying has no context menu at all: its pages' menu event is cancelled
  // before it reaches this control (DocumentHooks).
  void SetCopyAllowed(bool allowed) { copy_allowed_ = allowed; }
  std::function<void()> OnFind;
  // The reader's commands at the end of the context menu (not owned; one
  // deleted leaves the menu).
  void SetReaderActions(const QList<QAction*>& actions);
  // The menu for `request`, parented to this control (the caller shows and
  // deletes it).
  QMenu* CreateContextMenu(const QWebEngineContextMenuRequest& request);
  // The menu on show now, or null (tests).
  QMenu* ContextMenu() const { return context_menu_; }

  // BrowserWindows opened by Navigate(kNewWindow) or by pages (when there
  // is no OnOpenWindow), still open.
  QList<BrowserWindow*> OpenWindows() const;
  // Pages' requests for a new window that OnNewWindow cancelled, or that
  // came without a gesture beyond the limit.
  int RefusedWindowCount() const { return refused_windows_; }

 signals:
  // A document finished loading (also when it failed).
  void DocumentComplete(bool ok);
  // The text to show in the status bar (the hovered link, or empty).
  void StatusTextChange(const QString& text);
  // A page called window.print().
  void PrintRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Watches the page's own widget for the user's presses.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BrowserWindow* OpenWindow();
  // A left click at `at` (this control's coordinates), as the mouse gives.
  void ClickAt(const QPoint& at);
  bool BeforeNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool is_main_frame);
  void NewWindowRequested(QWebEngineNewWindowRequest& request);
  // True once for each fresh press of a key or button on the page.
  bool TakeUserGesture();

  BrowserPage* page_;                  // child of this
  EappSchemeHandler* scheme_handler_;  // child of this
  bool installed_handler_ = false;
  VirtualSite* virtual_site_ = nullptr;
  int refused_windows_ = 0;
  bool copy_allowed_ = true;
  QPointer<QMenu> context_menu_;
  QList<QPointer<QAction>> reader_actions_;
  bool inside_navigation_handler_ = false;
  // The last navigation Navigate started in this window. The engine's
  // clean-up of a cancelled navigation (an "ebook:" address) can stop it as
  // it begins, whether it was started in place of the cancelled one or just
  // after it; it is then started once more.
  QUrl replacement_url_;
  bool replacement_retried_ = false;
  QList<QPointer<BrowserWindow>> windows_;
  QElapsedTimer gesture_;  // started by a press; invalid once used
};

// A top-level browser window for pages opened in a new window. It shows
// book pages, turns "ebook:" paths into book addresses and ignores the
// reader's commands, which belong to the main window.
class BrowserWindow : public QWebEngineView {
  Q_OBJECT
 public:
  BrowserWindow(QWebEngineProfile* profile, std::function<BrowserWindow*()> open_window);
  BrowserPage* Page() const { return page_; }

 private:
  BrowserPage* page_;  // child of this
};

}  // namespace quire
