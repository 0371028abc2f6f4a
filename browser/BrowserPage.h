// The reader's web page: reports every navigation (with its kind and frame)
// and every request for a new window (with its address) to its owner before
// the engine acts on them, and plays sound and movies without waiting for a
// click.
#pragma once

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <functional>

namespace quire {

class BrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // Handlers; an empty one lets the request go ahead.
  // Called for every navigation of every frame: true cancels it.
  using NavigationHandler =
      std::function<bool(const QUrl& url, NavigationType type, bool is_main_frame)>;
  // Called when a page asks for a new window: the handler opens the request
  // in a page of its choice (QWebEngineNewWindowRequest::openIn), or leaves
  // it, which refuses it.
  using NewWindowHandler = std::function<void(QWebEngineNewWindowRequest& request)>;

  BrowserPage(QWebEngineProfile* profile, QObject* parent);

  void SetNavigationHandler(NavigationHandler handler) { navigation_handler_ = std::move(handler); }
  void SetNewWindowHandler(NewWindowHandler handler) { new_window_handler_ = std::move(handler); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // No page of its own: the engine then asks newWindowRequested, which
  // knows the address.
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  NavigationHandler navigation_handler_;
  NewWindowHandler new_window_handler_;
};

}  // namespace quire
