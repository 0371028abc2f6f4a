#include "browser/BrowserPage.h"

namespace quire {

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (!navigation_handler_) return true;
  return !navigation_handler_(url);
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType type) {
  if (!new_window_handler_) return nullptr;
  return new_window_handler_(type);
}

}  // namespace quire
