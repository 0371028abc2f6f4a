// Serves the "eapp" scheme to the web engine out of CurrentVirtualSite: for
// each request it makes a TeapFileProtocol, plays the browser's part of the
// protocol contract (sink and bind info), and replies with the produced
// bytes and content type.
#pragma once

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>
#include <optional>
#include <string>

#include "site/eappProtocol.h"

namespace quire {

// The outcome of running one request through the protocol.
struct EappResponse {
  bool ok = false;           // false: the request fails
  std::string mime_type;     // from ReportProgress(22, type)
  std::string body;          // the bytes pulled with Read
};

// Runs one request through a protocol object: Start without PI_FORCE_ASYNC,
// the Switch answered by Continue at once (the engine calls us on the thread
// that serves every request, so productions never overlap), Read until
// S_FALSE, Terminate. A failed Start or Continue, a failure ReportResult, an
// exception from the production or a Read error gives ok = false. Exposed
// for tests; the handler below is its only other user.
EappResponse RunEappRequest(IInternetProtocol& protocol, const std::string& url);

class EappSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit EappSchemeHandler(QObject* parent = nullptr);
  ~EappSchemeHandler() override;

  // Called by the engine on the user-interface thread.
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Requests answered so far (for tests and diagnostics).
  int RequestCount() const { return request_count_; }

 private:
  ComPtr<TeapProtocolFactory> factory_;
  int request_count_ = 0;
};

}  // namespace quire
