#include "browser/BrowserPage.h"

#include <QWebEngineSettings>

namespace quire {

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  // Book pages play their movies and sounds as they open, as the plug-in
  // did; this page shows book pages only (other addresses go elsewhere).
  settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            if (new_window_handler_) new_window_handler_(request);
          });
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                          bool is_main_frame) {
  if (!navigation_handler_) return true;
  return !navigation_handler_(url, type, is_main_frame);
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
  return nullptr;
}

}  // namespace quire
