// The reader's web page: reports every navigation and every request for a
// new window to its owner before the engine acts on them, and plays sound
// and movies without waiting for a click.
#pragma once

#include <QWebEnginePage>
#include <functional>

namespace quire {

class BrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // Handlers; an empty one lets the request go ahead.
  // Called for every navigation of every frame: true cancels it.
  using NavigationHandler = std::function<bool(const QUrl& url)>;
  // Called when a page asks for a new window: returns the page to load it
  // in, or null to refuse.
  using NewWindowHandler = std::function<QWebEnginePage*(WebWindowType type)>;

  BrowserPage(QWebEngineProfile* profile, QObject* parent);

  void SetNavigationHandler(NavigationHandler handler) { navigation_handler_ = std::move(handler); }
  void SetNewWindowHandler(NewWindowHandler handler) { new_window_handler_ = std::move(handler); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  NavigationHandler navigation_handler_;
  NewWindowHandler new_window_handler_;
};

}  // namespace quire
