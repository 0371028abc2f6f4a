// Loading a page in the reader's browser control and waiting for its end,
// for the browser's GUI tests.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <string>

#include "browser/BookView.h"
#include "navigation/BookUrls.h"

namespace quire {

// Navigates `browser` to `url` (the reader's form) and waits, at most 20 s,
// for that load to succeed (true) or fail. A cancelled "ebook:" navigation
// of an earlier step may still report that it stopped, under the URL of the
// page on screen and before or instead of this load's start, so only a
// success or a failure of this URL ends the wait.
inline bool LoadPage(BookView& browser, const std::string& url) {
  const QByteArray expected = QByteArray::fromStdString(BookUrlToEngineUrl(url));
  bool ok = false;
  QEventLoop loop;
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  const QMetaObject::Connection connection =
      QObject::connect(browser.page(), &QWebEnginePage::loadingChanged, &loop,
                       [&](const QWebEngineLoadingInfo& info) {
                         if (info.url().toEncoded() != expected) return;
                         if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus &&
                             info.status() != QWebEngineLoadingInfo::LoadFailedStatus) {
                           return;
                         }
                         ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                         loop.quit();
                       });
  browser.Navigate(url, BrowserWindowTarget::kSameWindow);
  loop.exec();
  QObject::disconnect(connection);
  return ok;
}

}  // namespace quire
