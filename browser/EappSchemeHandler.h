// Serves the "eapp" scheme to the web engine out of CurrentVirtualSite: each
// request runs through a new EappProtocol (RunProtocolRequest plays the
// browser's part: Start, the Switch answered by Continue at once, Read until
// the end, Terminate), and the job gets the bytes and the content type the
// protocol reported, or fails when the protocol reports a failure. Paths
// under kRufflePath are answered from CurrentRuffleFiles instead, on every
// host, and never reach the book. The
// engine calls requestStarted on the user-interface thread, one request at a
// time, so productions never overlap.
#pragma once

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>
#include <memory>
#include <string_view>

#include "browser/RuffleFiles.h"
#include "site/EappProtocol.h"

namespace quire {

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
  void ServeRuffleFile(QWebEngineUrlRequestJob* job, std::string_view name);

  ComPtr<EappProtocolFactory> factory_;
  std::shared_ptr<const RuffleFiles> ruffle_;
  int request_count_ = 0;
};

}  // namespace quire
