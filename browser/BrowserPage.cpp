#include "browser/BrowserPage.h"

#include <QWebEngineSettings>

namespace quire {

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  // Book pages play their movies and sounds as they open, as the plug-in
  // did; this page shows book pages only (other addresses go elsewhere).
  settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (!navigation_handler_) return true;
  return !navigation_handler_(url);
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType type) {
  if (!new_window_handler_) return nullptr;
  return new_window_handler_(type);
}

}  // namespace quire
