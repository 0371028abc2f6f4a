/*
 * Registers the reader's two URL schemes with the engine and gives "ebook" a handler that fails
 * every request. The "eapp" flags let its pages read local files and skip content-security-policy
 * checks; fetch() may use the scheme only where the engine version allows it.
 */
#include "browser/BrowserSchemes.h"

#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

namespace quire {

void RegisterBrowserSchemes() {
  QWebEngineUrlScheme eapp(kEappScheme);
  eapp.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  eapp.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  QWebEngineUrlScheme::Flags flags = QWebEngineUrlScheme::LocalScheme |
                                     QWebEngineUrlScheme::LocalAccessAllowed |
                                     QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // Flash movies load through fetch(); before 6.6 the movie player's script
  // answers fetch() for this scheme instead (MoviePlayer.h).
  flags |= QWebEngineUrlScheme::FetchApiAllowed;
#endif
  eapp.setFlags(flags);
  QWebEngineUrlScheme::registerScheme(eapp);

  QWebEngineUrlScheme ebook(kEbookScheme);
  ebook.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  ebook.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(ebook);
}

void EbookSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // Failing here means nothing loads and nothing is handed to the desktop.
  job->fail(QWebEngineUrlRequestJob::UrlInvalid);
}

}  // namespace quire
