#include "browser/BrowserSchemes.h"

#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quire {

void RegisterBrowserSchemes() {
  QWebEngineUrlScheme eapp(kEappScheme);
  eapp.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  eapp.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  eapp.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(eapp);

  QWebEngineUrlScheme ebook(kEbookScheme);
  ebook.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  ebook.setFlags(QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(ebook);
}

void EbookSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  job->fail(QWebEngineUrlRequestJob::UrlInvalid);
}

}  // namespace quire
