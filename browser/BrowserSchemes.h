// The URL schemes the reader's browser knows: "eapp" (the book's files,
// served in-process) and "ebook" (reader commands and page paths, which
// never load: every "ebook:" navigation is intercepted before it happens).
// Schemes must be registered before the application object exists.
#pragma once

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

namespace quire {

inline constexpr char kEappScheme[] = "eapp";
inline constexpr char kEbookScheme[] = "ebook";

// Registers both schemes with the engine. Call once, before QApplication.
// "eapp" uses the host syntax, so that "eapp://book/a/b.htm" has the host
// "book" and relative links resolve, and may load local files (the movies
// in the book's temporary folder; the request interceptor narrows that down
// to that folder). "ebook" uses the path syntax, so that "ebook:next" keeps
// its form and reaches the navigation interception instead of the desktop.
void RegisterBrowserSchemes();

// The "ebook" handler: a navigation that got past the interception (it
// should never happen) fails here instead of leaking to the desktop.
class EbookSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace quire
