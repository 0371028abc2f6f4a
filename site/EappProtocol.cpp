#include "site/EappProtocol.h"

#include <exception>
#include <limits>
#include <memory>

#include "site/VirtualSite.h"
#include "support/MemoryStream.h"
#include "support/Status.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

bool HasNonAsciiByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The state of the PROTOCOLDATA record the handler switches with.
constexpr DWORD kDeliverState = 1;

}  // namespace

std::string& LastServedMimeType() {
  static std::string type;
  return type;
}

// ---- EappProtocolBase ----------------------------------------------------------

EappProtocolBase::EappProtocolBase() = default;
EappProtocolBase::~EappProtocolBase() = default;

HRESULT EappProtocolBase::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IInternetProtocol) {
    *object = static_cast<IInternetProtocol*>(this);
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG EappProtocolBase::AddRef() {
  return references_.Increment();
}

ULONG EappProtocolBase::Release() {
  const ULONG remaining = references_.Decrement();
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT EappProtocolBase::InterfaceSupportsErrorInfo(const GUID& iid) {
  const bool implemented =
      iid == IID_IUnknown || iid == IID_IInternetProtocol || iid == IID_ISupportErrorInfo;
  return implemented ? S_OK : S_FALSE;
}

HRESULT EappProtocolBase::Start(const std::string& url, IInternetProtocolSink* sink,
                                IInternetBindInfo* bind_info, DWORD grfPI, std::uintptr_t) {
  if (sink == nullptr) return E_INVALIDARG;
  try {
    protocol_flags_ = grfPI;
    delivered_count_ = 0;
    total_size_ = 0;
    data_ready_ = false;
    sink_ = ComPtr<IInternetProtocolSink>(sink);
    bind_info_ = ComPtr<IInternetBindInfo>(bind_info);
    bind_record_.cbSize = kBindInfoRecordSize;
    // The record is kept only to be released again; what the call answers
    // changes nothing here.
    if (bind_info_) (void)bind_info_->GetBindInfo(bind_flags_, bind_record_);

    if (Failed(SplitRequestUrl(url))) return S_FALSE;
    if ((grfPI & PI_FORCE_ASYNC) != 0) return Deliver();

    const ComPtr<IInternetProtocolSink> keep_sink = sink_;
    (void)keep_sink->Switch(PROTOCOLDATA{PI_FORCE_ASYNC, kDeliverState, nullptr, 0});
    return E_PENDING;
  } catch (...) {
    // Nothing may cross the interface; the request simply fails.
    return E_FAIL;
  }
}

HRESULT EappProtocolBase::Continue(const PROTOCOLDATA& data) {
  if (data.dwState != kDeliverState) return E_FAIL;
  try {
    return Deliver();
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT EappProtocolBase::Abort(HRESULT reason, DWORD) {
  if (Succeeded(reason)) reason = E_ABORT;
  if (sink_) {
    const ComPtr<IInternetProtocolSink> keep_sink = sink_;
    try {
      (void)keep_sink->ReportResult(reason, 0, std::nullopt);
    } catch (...) {
      // The sink's own failure is no concern of the request.
    }
  }
  return S_OK;
}

HRESULT EappProtocolBase::Terminate(DWORD) {
  response_stream_.Reset();
  sink_.Reset();
  bind_info_.Reset();
  ReleaseBindInfo(bind_record_);
  return S_OK;
}

HRESULT EappProtocolBase::Read(void* buffer, ULONG count, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (end_delivered_) return S_FALSE;
  if (!response_stream_) return data_ready_ ? S_FALSE : E_PENDING;

  ULONG taken = 0;
  const HRESULT result = response_stream_->Read(buffer, count, &taken);
  if (read != nullptr) *read = taken;
  delivered_count_ += taken;
  if (result != S_OK || delivered_count_ != total_size_) return S_OK;
  if (!data_ready_) return E_PENDING;
  end_delivered_ = true;
  return S_FALSE;
}

HRESULT EappProtocolBase::Deliver() {
  // The sink may release this object, or call Terminate, while it is being
  // told about the response; both must stay alive until the step ends.
  const ComPtr<EappProtocolBase> keep_alive(this);
  const ComPtr<IInternetProtocolSink> sink = sink_;
  if (!sink) return E_FAIL;  // Continue without a started request

  response_stream_.Reset();
  ComPtr<IStream> stream;
  const HRESULT created = stream_factory_ ? stream_factory_(stream) : CreateStreamOnHGlobal(stream);
  if (Failed(created)) return created;
  if (!stream) return E_FAIL;
  response_stream_ = stream;

  std::uint32_t size = 0;
  HRESULT produced = S_OK;
  std::optional<std::string> failure;
  try {
    produced = ProduceContent(size);
  } catch (const std::exception& error) {
    produced = E_FAIL;
    failure = error.what();
  } catch (...) {
    produced = E_FAIL;
    failure = "Unknown error while producing the response";
  }
  if (Failed(produced)) {
    // Nothing of a half-made response is announced or readable.
    response_stream_.Reset();
    total_size_ = 0;
    (void)sink->ReportResult(produced, 0, failure);
    return produced;
  }

  total_size_ = size;
  if (total_size_ == 0) {
    Abort(S_OK, 0);
    return S_OK;
  }
  (void)stream->Seek(0, StreamOrigin::kSet, nullptr);

  // The platform takes the type through a buffer of 41 characters and a
  // terminator; a cut-off type would name the wrong thing, so a longer one is
  // announced as the neutral type instead.
  std::string type = LastServedMimeType();
  if (type.size() > kMaximumReportedMimeTypeLength) type = std::string(kDefaultMimeType);

  (void)sink->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, type);
  data_ready_ = true;
  (void)sink->ReportData(BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE, total_size_,
                         total_size_);
  (void)sink->ReportResult(S_OK, 0, std::nullopt);
  return S_OK;
}

// ---- EappProtocol ------------------------------------------------------

EappProtocol::EappProtocol(MimeDatabaseFiles mime_database)
    : mime_database_(std::move(mime_database)) {}

HRESULT EappProtocol::SplitRequestUrl(const std::string& url) {
  std::string text = url;
  if (auto canonical =
          InternetCanonicalizeUrlA(url, ICU_DECODE | ICU_NO_ENCODE, kCanonicalUrlBufferSize)) {
    text = std::move(*canonical);
  }
  text.erase(0, 5);  // the scheme and its colon, whatever they are
  if (text.starts_with("//")) text.erase(0, 2);
  if (text.ends_with('/')) text.pop_back();

  const std::size_t question = text.find('?');
  if (question == std::string::npos) {
    request_path_ = std::move(text);
    request_query_.clear();
  } else {
    request_path_ = text.substr(0, question);
    request_query_ = text.substr(question + 1);
  }
  return S_OK;
}

HRESULT EappProtocol::ProduceContent(std::uint32_t& size) {
  size = 0;
  auto content = std::make_unique<MemoryStream>();
  std::string type;

  const VirtualSite* site = CurrentVirtualSite();
  std::string path = request_path_;
  SiteFile* file = FindSiteFile(site, path);
  if (file == nullptr && HasNonAsciiByte(path)) {
    // The browser sends non-ASCII characters of a link as UTF-8, while the
    // book names its files in Windows-1252.
    if (std::optional<std::string> book_name = Utf8ToWindows1252(path)) {
      file = FindSiteFile(site, *book_name);
      if (file != nullptr) path = std::move(*book_name);
    }
  }

  if (file != nullptr) {
    if (file->OnServe()) {
      // A copy, so that a callback that changes the site cannot pull the
      // callable out from under itself.
      const ServeFunction serve = file->OnServe();
      serve(path, request_query_, type, content);
      // Book pages are produced and searched by the built-in list; only the
      // type announced to the engine learns what the list lacks (".svg",
      // ".webp", ".woff2") from the platform's database, so that such
      // pictures and fonts are used instead of offered as bare bytes.
      if (type == kDefaultMimeType && !BuiltInMimeListHas(file->VirtualName())) {
        type = DatabaseMimeTypeOf(file->VirtualName(), mime_database_);
      }
    } else if (!file->HasStoredData()) {
      content->Write(kObjectEmptyText);
      type = std::string(kObjectTextMimeType);
    } else {
      content->Write(file->StoredData());
      type = DatabaseMimeTypeOf(file->VirtualName(), mime_database_);
    }
  }

  if (content == nullptr || content->Empty()) {
    content = std::make_unique<MemoryStream>();
    content->Write(kObjectNotFoundText);
    type = std::string(kObjectTextMimeType);
  }
  LastServedMimeType() = type;

  const std::string& bytes = content->Data();
  if (bytes.size() > std::numeric_limits<ULONG>::max()) {
    throw QuireError("The response for \"" + path + "\" is larger than 4 GiB");
  }
  ULONG written = 0;
  const HRESULT result =
      ResponseStream()->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (Failed(result)) {
    throw QuireError("No memory for the " + std::to_string(bytes.size()) + "-byte response for \"" +
                     path + "\"");
  }
  size = static_cast<std::uint32_t>(ResponseStream()->Size());
  return S_OK;
}

// ---- EappProtocolFactory ---------------------------------------------------

HRESULT EappProtocolFactory::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG EappProtocolFactory::AddRef() {
  return references_.Increment();
}

ULONG EappProtocolFactory::Release() {
  const ULONG remaining = references_.Decrement();
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT EappProtocolFactory::CreateInstance(IUnknown* outer, const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  try {
    return CreateInstance()->QueryInterface(iid, object);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

ComPtr<EappProtocol> EappProtocolFactory::CreateInstance() const {
  return MakeCom<EappProtocol>(mime_database_);
}

}  // namespace quire
