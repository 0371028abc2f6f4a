#include "browser/EappSchemeHandler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include "browser/BookView.h"
#include "browser/ModalDialog.h"
#include "browser/RuffleFiles.h"
#include "navigation/BookUrls.h"
#include "site/ProtocolDriver.h"

namespace quire {
EappSchemeHandler::EappSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), factory_(MakeCom<EappProtocolFactory>()) {}

EappSchemeHandler::~EappSchemeHandler() = default;

void EappSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  ++request_count_;
  // Ruffle's files answer under their reserved path on every host; the
  // book is never asked for that path.
  const std::string path = job->requestUrl().path().toStdString();
  // A page's showModalDialog waits on this request until its dialog closes.
  if (path == kModalDialogPath) {
    if (auto* view = qobject_cast<BookView*>(parent())) {
      StartModalDialog(job, *view);
    } else {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
    return;
  }
  if (const std::optional<std::string_view> name = RuffleFileName(path)) {
    ServeRuffleFile(job, *name);
    return;
  }
  const std::string url =
      EngineUrlToBookUrl(job->requestUrl().toEncoded(QUrl::RemoveFragment).toStdString());
  const ProtocolExchange response = RunProtocolRequest(*factory_, url);
  // Start answers E_PENDING on this path (it switched to Continue), so the
  // request's outcome is the one the protocol reported to the sink.
  const bool delivered = response.result.has_value() && *response.result == S_OK &&
                         (response.start_result == S_OK || response.start_result == E_PENDING) &&
                         response.continue_result.value_or(S_OK) == S_OK;
  if (!delivered) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(response.body));
  body->open(QIODevice::ReadOnly);
  const std::string& type =
      response.mime_type.empty() ? std::string(kDefaultMimeType) : response.mime_type;
  job->reply(QByteArray::fromStdString(type), body);
}

void EappSchemeHandler::ServeRuffleFile(QWebEngineUrlRequestJob* job, std::string_view name) {
  // The handler holds the files while any reply may still read them.
  ruffle_ = CurrentRuffleFiles();
  const RuffleFiles::File* file = ruffle_ ? ruffle_->Find(name) : nullptr;
  if (file == nullptr) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(file->bytes);
  body->open(QIODevice::ReadOnly);
  job->reply(file->mime_type, body);
}

}  // namespace quire
