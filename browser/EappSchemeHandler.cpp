#include "browser/EappSchemeHandler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <exception>

#include "browser/BookUrls.h"

namespace quire {
namespace {

// The browser's side of one request: remembers what the protocol reports.
class RequestSink final : public IInternetProtocolSink, public IInternetBindInfo {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      *object = static_cast<IInternetProtocolSink*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.Increment(); }
  ULONG Release() override {
    const ULONG left = references_.Decrement();
    if (left == 0) delete this;
    return left;
  }

  HRESULT Switch(const PROTOCOLDATA& data) override {
    pending_ = data;
    return S_OK;
  }
  HRESULT ReportProgress(ULONG status_code, const std::string& status_text) override {
    if (status_code == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE) mime_type_ = status_text;
    return S_OK;
  }
  HRESULT ReportData(DWORD, ULONG, ULONG) override { return S_OK; }
  HRESULT ReportResult(HRESULT result, DWORD, const std::optional<std::string>&) override {
    result_ = result;
    return S_OK;
  }
  HRESULT GetBindInfo(DWORD& bind_flags, BINDINFO& info) override {
    bind_flags = 0;
    info.dwCodePage = 1252;
    return S_OK;
  }

  std::optional<PROTOCOLDATA> TakePending() { return std::exchange(pending_, std::nullopt); }
  const std::optional<HRESULT>& Result() const { return result_; }
  const std::string& MimeType() const { return mime_type_; }

 private:
  ~RequestSink() = default;
  TRefCount references_;
  std::optional<PROTOCOLDATA> pending_;
  std::optional<HRESULT> result_;
  std::string mime_type_;
};

// Reads are made in blocks of this size; the protocol hands out the whole
// response in as many calls as it takes.
constexpr ULONG kReadBlock = 64 * 1024;

}  // namespace

EappResponse RunEappRequest(IInternetProtocol& protocol, const std::string& url) {
  EappResponse response;
  ComPtr<RequestSink> sink = MakeCom<RequestSink>();
  try {
    HRESULT result = protocol.Start(url, sink.Get(), sink.Get(), 0, 0);
    // Switch asks for Continue on the request's thread; we are on it.
    while (result == E_PENDING) {
      const std::optional<PROTOCOLDATA> pending = sink->TakePending();
      if (!pending) break;
      result = protocol.Continue(*pending);
    }
    const bool delivered = Succeeded(result) && result != S_FALSE && sink->Result().has_value() &&
                           Succeeded(*sink->Result());
    if (delivered) {
      std::string block(kReadBlock, '\0');
      for (;;) {
        ULONG read = 0;
        const HRESULT status = protocol.Read(block.data(), kReadBlock, &read);
        if (read > kReadBlock) break;  // a broken count; never trust it
        response.body.append(block.data(), read);
        if (status == S_FALSE) {
          response.ok = true;
          break;
        }
        // E_PENDING after a complete report cannot end; a failure ends too.
        if (status != S_OK) break;
      }
    }
  } catch (const std::exception&) {
    response.ok = false;
  }
  protocol.Terminate(0);
  if (!response.ok) response.body.clear();
  response.mime_type = sink->MimeType();
  return response;
}

EappSchemeHandler::EappSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), factory_(MakeCom<TeapProtocolFactory>()) {}

EappSchemeHandler::~EappSchemeHandler() = default;

void EappSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  ++request_count_;
  const std::string url =
      EngineUrlToBookUrl(job->requestUrl().toEncoded(QUrl::RemoveFragment).toStdString());
  ComPtr<TeapFileProtocol> protocol = factory_->CreateInstance();
  const EappResponse response = RunEappRequest(*protocol, url);
  if (!response.ok) {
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

}  // namespace quire
